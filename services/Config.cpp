/*
 * Reads a configuration file once into typed dictionaries and answers lookups from them.
 * Config::instance creates the single object on the first call, resolving the file name through
 * InfoFileServer. The constructor builds a temporary map from attribute names to type words, reads
 * the file, and then discards the map. Each line either defines type names ("type = a, b") or
 * assigns "name:value", where the part of the name after its first dot selects the type and so the
 * store method that parses the value into the matching dictionary. Lines are read in order, so a
 * definition must come before the assignments that use it.
 */
#include "Config.h"

#include "ConfigParsers.h"
#include "InfoFileServer.h"
#include "LogStream.h"
#include "LogText.h"
#include "TextBuffer.h"

#include <cctype>
#include <cstring>
#include <iostream>
#include <new>
#include <string>

using namespace ConfigParsers;

namespace {

// Attribute name -> type word, alive only while a file is read.
Dict<TextString, TextString>* typeDefinitions = nullptr;
// The line being read, from 0; messages print it + 1.
int lineNumber = 0;
// Set by the first successful instance() call; later calls return it whatever file name they pass.
Config* singleton = nullptr;

// The line without the white space that lies outside double quotes (the
// quotes themselves are kept).
TextString withoutBlanks(const TextString& line)
{
    // For example, a . b : "x y" becomes a.b:"x y".
    std::string out;
    bool inQuotes = false;
    for (const char* p = line.c_str(); *p; ++p) {
        // Each quote toggles the state, so after an unbalanced quote all remaining blanks are
        // kept.
        if (*p == '"')
            inQuotes = !inQuotes;
        else if (!inQuotes && isspace(static_cast<unsigned char>(*p)))
            continue;
        out += *p;
    }
    return TextString(out.c_str());
}

// "type = name, name, ...": every piece after the '=', empty ones included,
// gets the type word.
void defineNames(const char* text)
{
    // Called only when an '=' comes before any quote, so eq is never null here. "int=width,height"
    // gives both names the type "int"; "int=a,,b" also defines an empty name, and "int=a," defines
    // a and an empty name.
    const char* eq = strchr(text, '=');
    TextString typeWord(text, static_cast<int>(eq - text));
    const char* piece = eq + 1;
    for (;;) {
        size_t n = strcspn(piece, ",");
        TextString name(piece, static_cast<int>(n));
        // A name defined again is logged and then inserted again with the new type word.
        if (typeDefinitions->find(name))
            QEV_LOG(LogStream::PROBLEM, "Config")
                << "Name " << LogText(name) << " defined more than once in Config file."
                << std::endl;
        typeDefinitions->insert(name, typeWord);
        if (piece[n] == '\0')
            break;
        piece += n + 1;
    }
}

// Parses the value with parse and stores it under the full name.  For the
// types with wholeValue set nothing may follow the value.
template <class T, class Parse>
bool storeParsed(Dict<TextString, T>& dict, const char* typeWord, Parse parse, bool wholeValue,
                 const char* value, const TextString& fullName)
{
    // The value is value-initialised before parse fills it; parse advances rest past what it read.
    T parsed{};
    const char* rest = value;
    if (!parse(value, parsed, rest)) {
        QEV_LOG(LogStream::PROBLEM, "Config") << "incorrect " << typeWord << " format, line "
                                              << lineNumber + 1 << " ignored." << std::endl;
        return false;
    }
    // For a whole-value type, any text after the value rejects the line; int, float and the
    // sequences accept trailing text.
    if (wholeValue && *rest != '\0') {
        QEV_LOG(LogStream::PROBLEM, "Config")
            << "extraneous data on line following CartCoord2DFloat. "
            << "Line " << lineNumber + 1 << " ignored." << std::endl;
        return false;
    }
    // An earlier value under the same full name is logged as an event, not as a problem.
    if (dict.find(fullName))
        QEV_LOG(LogStream::EVENT, "Config")
            << LogText(fullName) << " existed, has been replaced by new value." << std::endl;
    dict.insert(fullName, parsed);
    return true;
}

template <class T>
void dumpHeader(const Dict<TextString, T>& dict, const char* header, const char* member)
{
    std::cout << header << std::endl;
    std::cout << "Number of elements in " << member << " is " << dict.count() << std::endl;
}

template <class T>
void dumpValues(const Dict<TextString, T>& dict, const char* header, const char* member)
{
    dumpHeader(dict, header, member);
    for (int i = 0; i < dict.count(); ++i)
        std::cout << member << " key: " << dict.key(i) << "; " << member
                  << " data: " << dict.value(i) << std::endl;
}

template <class T>
void dumpSequences(const Dict<TextString, SeqOf<T> >& dict, const char* header,
                   const char* member)
{
    dumpHeader(dict, header, member);
    for (int i = 0; i < dict.count(); ++i) {
        std::cout << member << " key: " << dict.key(i) << std::endl;
        const SeqOf<T>& values = dict.value(i);
        for (int j = 0; j < values.length(); ++j)
            std::cout << member << " data [" << j << "] is " << values[j] << std::endl;
    }
}

} // namespace

Config* Config::instance()
{
    TextString fileName;
    return instance(fileName);
}

Config* Config::instance(TextString& fileName)
{
    if (singleton)
        return singleton;
    // With an empty name the default file is used; fileName is a reference, so the caller sees the
    // name or path finally used.
    if (fileName.length() == 0)
        fileName = "qev.config";
    if (InfoFileServer::exists(fileName))
        fileName = InfoFileServer::lastPath();
    // On bad_alloc the singleton stays null, the failure is logged, and the next call tries again.
    try {
        singleton = new Config(fileName);
    } catch (const std::bad_alloc&) {
        singleton = nullptr;
    }
    if (!singleton)
        QEV_LOG(LogStream::PROBLEM, "Config")
            << "unable to create configuration object for file " << LogText(fileName)
            << std::endl;
    return singleton;
}

Config::Config(const TextString& fileName)
{
    // The definitions exist only while readFile runs, and defineNames and assign rely on them
    // being there.
    typeDefinitions = new Dict<TextString, TextString>();
    readFile(fileName);
    delete typeDefinitions;
    typeDefinitions = nullptr;
}

void Config::readFile(const TextString& fileName)
{
    TextBuffer buffer(fileName);
    const SeqOf<TextString>& lines = buffer.lines;
    // With no lines, a missing file is told apart from an empty one.
    if (lines.length() == 0) {
        // A file that is not there is said to be missing, not empty.
        const bool missing = InfoFileServer::findToRead(fileName).length() == 0;
        QEV_LOG(LogStream::PROBLEM, "Config")
            << "Config file " << LogText(fileName) << (missing ? " missing\n" : " empty\n");
        return;
    }
    // lineNumber is file-wide, so the helpers' messages print the line being read.
    for (lineNumber = 0; lineNumber < lines.length(); ++lineNumber) {
        TextString text = withoutBlanks(lines[lineNumber]);
        const char* s = text.c_str();
        if (*s == '\0' || *s == '#')
            continue;
        const char* quote = strchr(s, '"');
        const char* eq = strchr(s, '=');
        // A line is a definition when an '=' lies after position 0 and before the first quote,
        // which is checked before the ':' test. `title:"a=b"` has its quote first and is an
        // assignment; `x.size:3` has no '=' (e 0) and is an assignment too.
        size_t q = quote ? static_cast<size_t>(quote - s) : strlen(s);
        size_t e = eq ? static_cast<size_t>(eq - s) : 0;
        if (e != 0 && q > e) {
            defineNames(s);
        } else if (strchr(s, ':')) {
            if (!assign(text))
                QEV_LOG(LogStream::PROBLEM, "Config")
                    << "Assignment line " << lineNumber + 1 << " failed. "
                    << "Text of line is \\" << LogText(text) << "\\\n";
        } else {
            QEV_LOG(LogStream::PROBLEM, "Config")
                << "Config line number" << lineNumber + 1 << " (text of line is \\"
                << LogText(text) << "\\)" << "is not a recognized config line; ignored."
                << std::endl;
        }
    }
}

bool Config::assign(const TextString& line)
{
    const char* s = line.c_str();
    const char* colon = strchr(s, ':');
    // fullName is all the text before the colon, and an empty value rejects the line.
    TextString fullName(s, static_cast<int>(colon - s));
    if (colon[1] == '\0')
        return false;
    // The dot is searched for only before the colon, and the attribute is everything after the
    // first dot. "radar.range:3" gives "range", "a.b.c:1" gives "b.c", a name without a dot is its
    // own attribute, and "radar.:3" gives an empty attribute.
    const char* dot = static_cast<const char*>(memchr(s, '.', colon - s));
    TextString attribute = dot ? TextString(dot + 1, static_cast<int>(colon - dot - 1)) : fullName;
    if (attribute.length() == 0) {
        QEV_LOG(LogStream::PROBLEM, "Config")
            << "Config file line " << lineNumber + 1
            << "; couldn't get type-name following period, name=" << LogText(fullName)
            << std::endl;
        return false;
    }
    TextString typeWord;
    if (!typeDefinitions->find(attribute, nullptr, &typeWord)) {
        QEV_LOG(LogStream::PROBLEM, "Config")
            << LogText(fullName) << "'s type not known, line " << lineNumber + 1
            << ".  Definition line not found for " << LogText(attribute) << std::endl;
        return false;
    }

    // Each type word maps to a store method through a pointer-to-member table, searched linearly
    // with strcmp.
    typedef bool (Config::*Store)(const char*, const TextString&);
    static const struct {
        const char* typeWord;
        Store store;
    } stores[] = {
        {"int", &Config::storeInt},
        {"float", &Config::storeFloat},
        {"CartCoord2DFloat", &Config::storeCartCoord2DFloat},
        {"CartCoord2DInt", &Config::storeCartCoord2DInt},
        {"TextString", &Config::storeTextString},
        {"SeqOfFloat", &Config::storeSeqOfFloat},
        {"SeqOfInt", &Config::storeSeqOfInt},
        {"SeqOfCartCoord2DFloat", &Config::storeSeqOfCartCoord2DFloat},
        {"SeqOfTextString", &Config::storeSeqOfTextString},
        {"CartDomain2DFloat", &Config::storeCartDomain2DFloat},
    };
    for (const auto& entry : stores) {
        if (strcmp(typeWord.c_str(), entry.typeWord) == 0)
            return (this->*entry.store)(colon + 1, fullName);
    }
    // A type word that was defined but has no store method is logged at BUG level.
    QEV_LOG(LogStream::BUG, "Config")
        << "System error.  Type " << LogText(typeWord) << " on line " << lineNumber + 1
        << " is not in Config class; ignoring." << std::endl;
    return false;
}

bool Config::storeInt(const char* value, const TextString& fullName)
{
    return storeParsed(_intDict, "int", parseInt, false, value, fullName);
}

bool Config::storeFloat(const char* value, const TextString& fullName)
{
    return storeParsed(_floatDict, "float", parseFloat, false, value, fullName);
}

bool Config::storeTextString(const char* value, const TextString& fullName)
{
    return storeParsed(_tsDict, "TextString", parseTextString, true, value, fullName);
}

bool Config::storeCartCoord2DFloat(const char* value, const TextString& fullName)
{
    return storeParsed(_fcDict, "CartCoord2DFloat", parseCartCoord2DFloat, true, value,
                       fullName);
}

bool Config::storeCartCoord2DInt(const char* value, const TextString& fullName)
{
    return storeParsed(_icDict, "CartCoord2DInt", parseCartCoord2DInt, true, value, fullName);
}

bool Config::storeCartDomain2DFloat(const char* value, const TextString& fullName)
{
    return storeParsed(_fdDict, "CartDomain2DFloat", parseCartDomain2DFloat, true, value,
                       fullName);
}

bool Config::storeSeqOfTextString(const char* value, const TextString& fullName)
{
    return storeParsed(_tsaDict, "SeqOfTextString", parseSeqOfTextString, false, value,
                       fullName);
}

bool Config::storeSeqOfCartCoord2DFloat(const char* value, const TextString& fullName)
{
    return storeParsed(_fcaDict, "SeqOfCartCoord2DFloat", parseSeqOfCartCoord2DFloat, false,
                       value, fullName);
}

bool Config::storeSeqOfInt(const char* value, const TextString& fullName)
{
    return storeParsed(_iaDict, "SeqOfInt", parseSeqOfInt, false, value, fullName);
}

bool Config::storeSeqOfFloat(const char* value, const TextString& fullName)
{
    return storeParsed(_faDict, "SeqOfFloat", parseSeqOfFloat, false, value, fullName);
}

// Look-ups and setters: one pair per dictionary.
#define QEV_CONFIG_ACCESS(Type, ParamType, dict)                                             \
    bool Config::getValue(const TextString& name, Type& value) const                        \
    {                                                                                        \
        return dict.find(name, nullptr, &value);                                            \
    }                                                                                        \
    void Config::setValue(const TextString& name, ParamType value) { dict.insert(name, value); }

// Each line defines getValue, which returns whether the name is in that dictionary, and setValue,
// which inserts into it.
QEV_CONFIG_ACCESS(TextString, const TextString&, _tsDict)
QEV_CONFIG_ACCESS(SeqOf<TextString>, const SeqOf<TextString>&, _tsaDict)
QEV_CONFIG_ACCESS(CartCoord2D<float>, const CartCoord2D<float>&, _fcDict)
QEV_CONFIG_ACCESS(CartCoord2D<int>, const CartCoord2D<int>&, _icDict)
QEV_CONFIG_ACCESS(SeqOf<CartCoord2D<float> >, const SeqOf<CartCoord2D<float> >&, _fcaDict)
QEV_CONFIG_ACCESS(SeqOf<float>, const SeqOf<float>&, _faDict)
QEV_CONFIG_ACCESS(int, int, _intDict)
QEV_CONFIG_ACCESS(SeqOf<int>, const SeqOf<int>&, _iaDict)
QEV_CONFIG_ACCESS(float, float, _floatDict)
QEV_CONFIG_ACCESS(CartDomain2D<float>, const CartDomain2D<float>&, _fdDict)

#undef QEV_CONFIG_ACCESS

void Config::configDump() const
{
    // Prints the size and then every key and value of each dictionary to standard output, with
    // sequences printed element by element.
    std::cout << "\nconfigDump Output: Contents of private Config Dictionaries." << std::endl;
    dumpValues(_tsDict, "\nDict<TextString,TextString>: ", "_tsDict");
    dumpSequences(_tsaDict, "\nTextString Array Dictionary: ", "_tsaDict");
    dumpValues(_fcDict, "\nCartCoord2D<float> Dictionary: ", "_fcDict");
    dumpValues(_icDict, "\nCartCoord2D<int> Dictionary: ", "_icDict");
    dumpValues(_fdDict, "\nCartDomain2D<float> Dictionary: ", "_fdDict");
    dumpSequences(_fcaDict, "\nCartCoord2D<float> Array Dictionary: ", "_fcaDict");
    dumpSequences(_faDict, "\nFloat Array Dictionary: ", "_faDict");
    dumpSequences(_iaDict, "\nInt Array Dictionary: ", "_iaDict");
    dumpValues(_intDict, "\nInteger Dictionary: ", "_intDict");
    dumpValues(_floatDict, "\nFloat Dictionary: ", "_floatDict");
}
