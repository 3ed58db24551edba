/*
 * Runs the photo command through the argument parser and result printer of the catalog operations,
 * using a local entry with one text parameter and no terminal client.
 */
#include "cli/PhotoCommand.h"

#include "cli/CtlOptions.h"
#include "cli/OperationCommand.h"
#include "client/OperationCatalog.h"
#include "client/PhotoResize.h"

int runPhotoCommand(const CtlOptions& options)
{
    static const OperationEntry entry{
        QStringLiteral("resizePhoto"), {{QStringLiteral("imgFile"), ParamKind::Text}}, {}};
    if (options.command != entry.name)
        return -1;
    const std::optional<OperationCall> call = operationCallFromArguments(entry, options.arguments);
    if (!call)
        return 2;
    QString path;
    // With a single parameter, the loop leaves its value in `path`.
    for (const auto& [name, value] : call->args)
        path = value;
    return printOperationResult(PhotoResize::shrinkToJpeg(path) ? CallOutcome::success()
                                                                : CallOutcome::refusal(QString()));
}
