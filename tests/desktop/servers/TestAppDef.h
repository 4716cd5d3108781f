// A small application definition for the schema tests: fields of each kind,
// an amount and a link field, sub-lists, the lists that the named indexes and
// the mail sequence need, and the field types by which full-text fields are told.
#pragma once

namespace kestovan::test {

inline constexpr auto TestAppDef = R"json({
  "field": [
    {"list": 200, "main": {"field": [{"obj": {"id": "1"}, "type": "char"}]}},
    {"list": "256",
     "main": {"field": [
       {"obj": {"id": "1"}, "type": "char"},
       {"obj": {"id": "11"}, "type": "text"},
       {"obj": {"id": "12"}, "type": "curr"},
       {"obj": {"id": "76"}, "type": "conn", "pointer": "301"},
       {"obj": {"id": "20"}, "type": "double"},
       {"obj": {"id": "21"}, "type": "bool"},
       {"obj": {"id": "22"}, "type": "date"},
       {"obj": {"id": "23"}, "type": "time"},
       {"obj": {"id": "24"}, "type": "DateTime"},
       {"obj": {"id": "25"}, "type": "picture"},
       {"obj": {"id": "26"}, "type": "short"},
       {"obj": {"id": "27"}, "type": "int"},
       {"obj": {"id": "28"}, "type": "somethingelse"}
     ]},
     "": {"1": "char", "11": "Text", "12": "curr"}},
    {"list": "258", "main": {"field": []}},
    {"list": "259",
     "main": {"field": [{"obj": {"id": "2"}, "type": "ulong"}]},
     "sub": [{"obj": {"id": "10"}, "field": [{"obj": {"id": "3"}, "type": "char"}]}],
     "10": {"3": "char"}},
    {"list": "261",
     "main": {"field": [{"obj": {"id": "5"}, "type": "charw"}, {"obj": {"id": "6"}, "type": "ulong"}]},
     "": {"5": "charw", "6": "char"}},
    {"list": "264", "main": {"field": []}, "sub": []},
    {"list": "269", "main": {"field": []}}
  ]
})json";

} // namespace kestovan::test
