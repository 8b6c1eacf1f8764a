#pragma once
// The lines an offline child writes to its parent on standard output.
#include <QString>

namespace nOfflineChildOutput {

extern const char* const INIT_PREFIX;    // "[OFFLINE INIT]"
extern const char* const PORT_PREFIX;    // "[OFFLINE PORT]"
extern const char* const FAILED_PREFIX;  // "[OFFLINE FAILED]"

enum eLine { LINE_OTHER, LINE_PORT, LINE_FAILED };

// One line as read (it is trimmed here). LINE_PORT: port holds 1 to 65535. LINE_FAILED:
// failure holds the reason, the child's own or "Failed to parse Port: <line>".
eLine Parse(const QString& line, int& port, QString& failure);

}  // namespace nOfflineChildOutput
