// What the control processes report, and what each report does: process ids,
// user lists, backup states, preference replies, stops, restore results and
// the supervisor's status. Keywords and values are compared without regard
// to case.
#pragma once

#include "common/Frames.h"

namespace kestovan::KMonitor {

class ConnectorClass;
class Registry;

namespace IncomingMessages {

// Handles one frame that arrived on `socket`. An error passes to the caller,
// which drops the rest of that arrival.
void handle(Registry& registry, ConnectorClass& socket, const frames::KeywordMessage& message);

// The number of users in a reported user list: every record ends with ";".
int userCount(const QString& list);

} // namespace IncomingMessages
} // namespace kestovan::KMonitor
