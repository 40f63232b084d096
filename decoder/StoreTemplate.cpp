/*
 * Reads a store's netCDF template in one opening. Each variable's "tblBname" attribute is split on
 * "|" into element names mapped to that variable. Each requested dimension's length is recorded in
 * order, and the layout's variables are checked by name and type.
 */
#include "StoreTemplate.h"

#include "LogStream.h"
#include "LogText.h"
#include "NetcdfIo.h"
#include "StringTokenizer.h"
#include "environmentNotes.h"

namespace {

const char* typeWord(nc_type type)
{
    switch (type) {
    case NC_CHAR:
        return "text";
    case NC_INT:
        return "int";
    case NC_FLOAT:
        return "float";
    case NC_DOUBLE:
        return "double";
    default:
        return "other";
    }
}

} // namespace

StoreTemplate StoreTemplate::read(const TextString& path,
                                  std::initializer_list<const char*> dimensions,
                                  const Layout& layout)
{
    StoreTemplate t;
    // Every length starts at -1, so a template that cannot be opened reports each asked-for
    // dimension as absent.
    t.lengths.assign(dimensions.size(), -1);
    NcFile* file = NetcdfIo::openFile(path, false, &t.status);
    if (!file) {
        QEV_LOG(LogStream::PROBLEM, "BufrDecoder")
            << "Unable to open " << LogText(path) << ", " << nc_strerror(t.status)
            << unsetNote("QEV_DATA") << std::endl;
        return t;
    }
    const NetcdfIo io(NetcdfIo::fileId(file));
    int nDims = 0, nVars = 0, nAtts = 0, recordDim = -1;
    io.inquire(nDims, nVars, nAtts, recordDim);
    for (int var = 0; var < nVars; ++var) {
        NetcdfIo::VarInfo info;
        TextString text;
        // A variable whose info cannot be read, or that has no "tblBname", names no element.
        if (!io.varInfo(var, info) || !io.varTextAttribute(var, "tblBname", text))
            continue;
        // The line of the decoders' other template reading.
        QEV_LOG(LogStream::EVENT, "BufrDecoder")
            << "BufrDecoder::getTokens()" << text << std::endl;
        StringTokenizer tokens(text, "|", false);
        // The loop ends at the first empty token; a name made empty by stripping its blanks is not
        // inserted.
        for (TextString name = tokens.nextToken(); name.length() > 0; name = tokens.nextToken()) {
            name.stripTrailingBlanks();
            if (name.length() > 0)
                t.names.insert(name, info.name);
        }
    }
    size_t k = 0;
    for (const char* dimension : dimensions)
        t.lengths[k++] = io.dimLength(io.dimId(dimension));
    // The variables by name and type, wherever the template holds them.
    for (const Variable& v : layout) {
        const int var = io.varId(v.name);
        // Only the first missing or mistyped variable is recorded; the check stops there.
        if (var < 0 || io.varType(var) != v.type) {
            t.misfit = std::string("the ") + typeWord(v.type) + " variable " + v.name;
            break;
        }
    }
    // Closed on every path past a successful open.
    NetcdfIo::deleteFile(file);
    return t;
}
