// The entry of the module miravel_photo_gate: the gate's functions over PhotoCheck itself (PhotoCheck.cpp and
// the rest of the gate are built into the module, every symbol hidden but this one).
#include "roster/PhotoGateModule.h"

namespace {

const PhotoCheck& gateOf(const void* gate)
{
    return *static_cast<const PhotoCheck*>(gate);
}

const PhotoGateFunctions kFunctions{
    .layout = kPhotoGateLayout,
    .make = [](const PhotoProfile& profile) -> void* { return new PhotoCheck(profile); },
    .destroy = [](void* gate) { delete static_cast<PhotoCheck*>(gate); },
    .check = [](const void* gate, const QByteArray& bytes) { return gateOf(gate).check(bytes); },
    .checkFile = [](const void* gate, const QString& path, const QString& folder,
                    const PhotoCheck::Keep& keep) { return gateOf(gate).checkFile(path, folder, keep); },
    .checkAll = [](const void* gate, const QList<QByteArray>& photos) { return gateOf(gate).checkAll(photos); },
    .checkFiles = [](const void* gate, const QStringList& paths, const QString& folder,
                     const PhotoCheck::Keep& keep) { return gateOf(gate).checkFiles(paths, folder, keep); },
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const PhotoGateFunctions* miravel_photo_gate_functions()
{
    return &kFunctions;
}
