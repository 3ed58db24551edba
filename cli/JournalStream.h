#pragma once

#include <QString>

// systemd's journal reading a service's stdout or stderr (JOURNAL_STREAM=device:inode names that stream): each
// line then starts with its syslog priority, "<6>" for information, "<4>" a warning, "<3>" an error, and
// carries no time of its own (the journal stamps every line). Elsewhere lines are written as they are.
namespace JournalStream {

constexpr int kError = 3;
constexpr int kWarning = 4;
constexpr int kInfo = 6;

// True when `fd` is the stream JOURNAL_STREAM names.
bool isJournal(int fd);
// `text` as the journal reads it on `fd`: each line with its priority and without a leading local time stamp
// ("2026-12-21 10:00:00 "); unchanged when `fd` is not the journal's.
QString tagged(int fd, int priority, const QString& text);

}  // namespace JournalStream
