#pragma once

#include <QString>

// A photo's file name as a CSV row gives it: a plain name inside the photo folder, never a path that leads
// out of it.
namespace PhotoName {

bool isPlain(const QString& name);

}  // namespace PhotoName
