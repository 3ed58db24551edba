#pragma once

// Keeps Qt's "QStandardPaths: XDG_RUNTIME_DIR not set" off stderr (a program started over ssh, from cron or by
// a service manager without a session has no runtime folder, and nothing of Miravel needs one); every other
// message of Qt goes on to the handler that was there before.
namespace QtNoise {
void dropRuntimeFolderNotice();
}
