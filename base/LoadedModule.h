#pragma once

#include <QString>
#include <QStringList>

// The parts that need large libraries (the photo gate with OpenCV and dlib, the PostgreSQL and MQTT sinks) are
// modules of their own, loaded the first time a program uses them, so that a program that never checks a photo
// or forwards an event never maps those libraries. A module is looked for in the program's private folder
// (<libdir>/miravel beside the installed program's bin folder) when there is one, else in the build tree the
// program was built in.
namespace LoadedModule {

// The module `name` (say "miravel_photo_gate") loaded, and its function `entry` looked up. Loads once per
// process and keeps the module loaded until the end; safe from any thread. nullptr, with why in `error` (the
// module's file name, then in brackets the paths tried and the loader's own message), when the module or the
// function cannot be had.
void* entry(const QString& name, const char* function, QString* error);

// The folders looked in, in order.
QStringList folders();
// Replaces folders() for the rest of the process (tests: a folder without the module). Modules loaded before
// stay loaded.
void setFolders(const QStringList& folders);

}  // namespace LoadedModule
