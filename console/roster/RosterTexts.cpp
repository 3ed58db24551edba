/*
 * Turns the roster's enum values into the words a window shows. Most texts go through tr() and
 * follow the installed translation, while the reason codes come from noteCodes and are joined as
 * they are. The functions are static and keep no state, so the result depends on the argument and
 * the installed translator. The switches have no default label, and a value that matches no case
 * falls through to the return at the end.
 */
#include "console/roster/RosterTexts.h"

#include <QStringList>

// Picks the sentence by kind and puts the detail in place of %1: DuplicateId with detail "7" reads
// "人员ID重复（第 7 行已有）". MissingId, EmptyName and NoFace have no placeholder, so their detail is not
// shown.
QString RosterTexts::note(const RosterNote& note)
{
    const QString& d = note.detail;
    switch (note.kind) {
    case RosterNote::MissingId:
        return tr("人员ID为空");
    case RosterNote::UnsafeId:
        return tr("人员ID“%1”只能包含字母、数字、“-”、“_”和“.”").arg(d);
    case RosterNote::DuplicateId:
        return tr("人员ID重复（第 %1 行已有）").arg(d);
    case RosterNote::MalformedRow:
        return tr("行格式错误：%1").arg(d);
    case RosterNote::FieldCount:
        return tr("字段数不符（实际/应有 %1）").arg(d);
    case RosterNote::MissingPhoto:
        return tr("缺少照片（查找了 %1）").arg(d);
    case RosterNote::UnsafePhotoName:
        return tr("照片名“%1”不是普通文件名").arg(d);
    case RosterNote::BadPasstime:
        return tr("时段“%1”无效（HH:MM:SS-HH:MM:SS，开始不晚于结束）").arg(d);
    case RosterNote::BadValidity:
        return tr("有效期“%1”无效（yyyy-MM-dd HH:mm:ss）").arg(d);
    case RosterNote::EmptyName:
        return tr("姓名为空");
    case RosterNote::PhotoUnreadable:
        return tr("照片无法读取：%1").arg(d);
    case RosterNote::PhotoNotJpegOrPng:
        return tr("照片格式为 %1，不是 JPEG 或 PNG").arg(d);
    case RosterNote::PhotoTooSmall:
        return tr("照片太小（%1）").arg(d);
    case RosterNote::PhotoShrunk:
        return tr("照片已缩小（%1）").arg(d);
    case RosterNote::PhotoTooLarge:
        return tr("照片缩小后仍然太大（%1 KB）").arg(d);
    case RosterNote::NoFace:
        return tr("未检测到人脸");
    case RosterNote::SeveralFaces:
        return tr("检测到 %1 张人脸，应为一张").arg(d);
    case RosterNote::FaceTooSmall:
        return tr("人脸太小（%1，至少为照片宽度的六分之一）").arg(d);
    case RosterNote::DetectorMissing:
        return tr("无法加载人脸检测器 %1").arg(d);
    case RosterNote::PhotoStoreFailed:
        return tr("照片无法保存：%1").arg(d);
    case RosterNote::ReservedId:
        return tr("人员ID“%1”在终端上表示全部人员").arg(d);
    case RosterNote::PhotoTruncated:
        return tr("照片不完整或已损坏（%1）").arg(d);
    case RosterNote::TooManyPixels:
        return tr("像素过多（%1）").arg(d);
    case RosterNote::EyesTooClose:
        return tr("两眼间距太小（%1）").arg(d);
    case RosterNote::PoseTooFar:
        return tr("头部偏转或倾斜过大（%1）").arg(d);
    case RosterNote::Blurred:
        return tr("人脸模糊（清晰度 %1）").arg(d);
    case RosterNote::TooDark:
        return tr("人脸太暗（%1）").arg(d);
    case RosterNote::TooBright:
        return tr("人脸太亮（%1）").arg(d);
    case RosterNote::PhotoRotated:
        return tr("照片已按方向信息转正（%1）").arg(d);
    case RosterNote::PhotoCropped:
        return tr("照片已裁剪为头肩照（%1）").arg(d);
    case RosterNote::NotARegularFile:
        return tr("照片不是照片文件夹中的普通文件：%1").arg(d);
    case RosterNote::PhotoFileTooLarge:
        return tr("照片文件太大，未读取（%1 KB）").arg(d);
    case RosterNote::RowNotUtf8:
        return tr("第 %1 行不是有效的 UTF-8").arg(d);
    }
    // Reached for a kind without a case; the bare detail is then the whole text. A new kind needs
    // its own case above to get a sentence.
    return d;
}

// Keeps the order of the list; an empty list gives an empty string.
QString RosterTexts::notes(const QList<RosterNote>& notes)
{
    QStringList texts;
    for (const RosterNote& n : notes)
        texts << note(n);
    return texts.join(QLatin1Char('\n'));
}

// Joins the codes with ", " and without tr(), so they read the same in whatever language the
// window speaks.
QString RosterTexts::reasons(const QList<RosterNote>& notes)
{
    return noteCodes(notes).join(QLatin1String(", "));
}

QString RosterTexts::state(CheckState state)
{
    switch (state) {
    case CheckState::Ok:
        return tr("通过");
    case CheckState::Warning:
        return tr("警告");
    case CheckState::Rejected:
        return tr("拒绝");
    case CheckState::Unchecked:
        // Unchecked shares the final return with a value outside the enum, so the caller gets a
        // word in either case.
        break;
    }
    return tr("未检查");
}

QString RosterTexts::change(PersonPlan::Change change)
{
    switch (change) {
    case PersonPlan::Create:
        return tr("新建");
    case PersonPlan::Update:
        return tr("更新");
    case PersonPlan::Unchanged:
        return tr("无变化");
    case PersonPlan::Delete:
        return tr("删除");
    case PersonPlan::Skipped:
        return tr("跳过");
    case PersonPlan::Unknown:
        break;
    }
    return tr("未知");
}

// Names just the counts that are not zero, in the order add, replace, remove. Two added and one
// removed give "添加 2, 删除 1"; a plan without these face changes gives an empty string.
QString RosterTexts::faces(const PersonPlan& plan)
{
    const int add = plan.faceCount(PersonPlan::Face::Add);
    const int replace = plan.faceCount(PersonPlan::Face::Replace);
    const int remove = plan.faceCount(PersonPlan::Face::Remove);
    QStringList parts;
    if (add)
        parts << tr("添加 %1").arg(add);
    if (replace)
        parts << tr("替换 %1").arg(replace);
    if (remove)
        parts << tr("删除 %1").arg(remove);
    return parts.join(QLatin1String(", "));
}

QString RosterTexts::limit(PersonPlan::Limit limit)
{
    switch (limit) {
    case PersonPlan::Set:
        return tr("设置");
    case PersonPlan::Clear:
        return tr("清除");
    // Keep means that the limit stays as it is, so the text is empty rather than a word.
    case PersonPlan::Keep:
        break;
    }
    return QString();
}
