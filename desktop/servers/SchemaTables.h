// The fixed part of a server database's layout, as data: the system tables,
// the columns every list and sub-list table begins with, and the named search
// indexes. Names are written as the other programs know them, in upper case;
// the cluster keeps them in lower case.
#pragma once

#include <QString>
#include <span>

namespace kestovan::schema {

struct Column
{
    const char* name;
    const char* type; // a definition type, mapped to SQL by the column reconciler
};

struct Table
{
    const char* name;
    std::span<const Column> columns;
};

struct NamedIndex
{
    const char* table;
    const char* index;
    const char* statement;
};

// The system tables, in the order they are made, before any list table.
std::span<const Table> systemTables();
// The columns of every list table, before its fields.
std::span<const Column> documentColumns();
// The columns of every sub-list table, before its fields.
std::span<const Column> subListColumns();
// The indexes that every schema run makes sure of, in order.
std::span<const NamedIndex> namedIndexes();

// "NAME,type;NAME,type;": the text form in which a table's columns travel.
QString definitionString(std::span<const Column> columns);

} // namespace kestovan::schema
