// What a decoder's storing code reads of its store's netCDF template, in one
// opening of the file: the variable of each table B element name (every
// name that a variable's "tblBname" attribute holds; "A|B" names two, and a
// name loses its trailing blanks), the lengths of the dimensions asked for
// (the level dimensions that bound a file's level counts), and whether it
// holds the variables the data type writes (its layout).
//
// A template that cannot be opened gives no names and no lengths, after the
// PROBLEM line "Unable to open <path>, <reason>", and keeps the reason.
#ifndef STORETEMPLATE_H
#define STORETEMPLATE_H

#include "Dict.h"
#include "TextString.h"

#include <netcdf.h>

#include <initializer_list>
#include <string>
#include <vector>

struct StoreTemplate {
    // A variable a data type's records are written into, and its type.
    struct Variable {
        const char* name;
        nc_type type;
    };
    typedef std::vector<Variable> Layout;

    // Element name -> variable name.
    Dict<TextString, TextString> names;
    // The lengths of the dimensions asked for, in their order; -1 for one
    // the template does not have.
    std::vector<long> lengths;
    // netCDF's status of the opening: NC_NOERR when it was read, an errno
    // value for a failure of the system.
    int status = NC_NOERR;
    // The first variable of the layout asked for that the template lacks or
    // holds in another type, in words ("the float variable windSpd"); empty
    // when it holds them all (or was not read).
    std::string misfit;

    static StoreTemplate read(const TextString& path,
                              std::initializer_list<const char*> dimensions,
                              const Layout& layout = Layout());
};

#endif
