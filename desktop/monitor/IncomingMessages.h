// What the control processes report, and what each report does: process ids,
// user lists, backup states, preference replies, stops, restore results and
// the supervisor's status. Keywords and values are compared without regard
// to case.
#pragma once

#include "common/Frames.h"

#include <QStringList>

namespace kestovan::KMonitor {

class ConnectorClass;
class Registry;

namespace IncomingMessages {

// Handles one frame that arrived on `socket`. An error passes to the caller,
// which drops the rest of that arrival.
void handle(Registry& registry, ConnectorClass& socket, const frames::KeywordMessage& message);

// The records of a reported user list, each ended by ";" (text after the
// last one is no record), with their character references decoded, except
// those that would stand for the frame bytes 0 and 1: they stay as written.
// The user list and every user count read the list through this one parser.
QStringList userRecords(const QString& list);

// The number of users in a reported user list.
int userCount(const QString& list);

} // namespace IncomingMessages
} // namespace kestovan::KMonitor
