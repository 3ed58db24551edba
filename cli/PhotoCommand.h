#pragma once

struct CtlOptions;

// "resizePhoto --imgFile FILE": shrinks a photo in place for upload and rewrites it as JPEG, printing the
// outcome like an operation. It works on a local file only, so it is no client operation and lives here,
// with the image code, in miravelctl-tools. -1 when the command is another one.
int runPhotoCommand(const CtlOptions& options);
