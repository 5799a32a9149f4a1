#pragma once

#include <QString>
#include <cstdint>
#include <string>

namespace quelvor::bench {

// A job file of three-recipient items with a five-line body, at least this many bytes (or
// exactly this many items), in the temporary folder.
std::string makeJobFile(int64_t minBytes, int64_t items = 0);
int64_t fileSize(const std::string& path);

// A whole run over the job file with the real controls and a transport that drops every
// message; the pause is injected away. Returns the number of submitted items.
int64_t runDiscarding(const std::string& jobFile);

// The same into a Maildir outbox in the given folder.
int64_t runIntoOutbox(const std::string& jobFile, const QString& outbox);

// Peak resident memory of this process so far, in MB.
double peakMemoryMb();

} // namespace quelvor::bench
