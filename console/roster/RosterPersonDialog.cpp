/*
 * Edits an existing roster person or creates a new one, and writes to the store only after the
 * fields have passed their checks. A chosen photo is read on the GUI thread and judged on a
 * worker; unless it is rejected, the verdict waits in m_newPhoto until save() stores its bytes and
 * puts their hash into the person. While a check runs, m_checking keeps save() from acting on an
 * undecided photo. save() works on a copy of m_person, so a refused save leaves the data the
 * dialog started with unchanged.
 */
#include "console/roster/RosterPersonDialog.h"

#include "console/roster/RosterTexts.h"
#include "console/widgets/Dialogs.h"
#include "roster/AccessTimes.h"
#include "roster/PhotoName.h"
#include "roster/RosterStore.h"

#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

RosterPersonDialog::RosterPersonDialog(std::shared_ptr<RosterStore> store, const std::optional<RosterPerson>& person,
                                       QWidget* parent)
    : QDialog(parent)
    , m_store(std::move(store))
    , m_person(person.value_or(RosterPerson{}))
    , m_new(!person)
{
    setObjectName(QStringLiteral("rosterPersonDialog"));
    setWindowTitle(m_new ? tr("新建人员") : tr("编辑人员"));
    const auto edit = [this](const char* name, const QString& text) {
        auto* line = new QLineEdit(text, this);
        line->setObjectName(QLatin1String(name));
        return line;
    };
    m_id = edit("idEdit", m_person.id);
    // The duplicate test in save() covers new persons only, so an editable ID here could name
    // somebody else's record and save over it.
    m_id->setReadOnly(!m_new);
    m_name = edit("nameEdit", m_person.name);
    m_idcardNum = edit("idcardNumEdit", m_person.idcardNum);
    for (int i = 0; i < 3; ++i) {
        // value(i) gives an empty string past the end of the list: a person with one window fills
        // passtime1Edit and leaves the other two blank.
        m_passtimes[i] = edit(("passtime" + std::to_string(i + 1) + "Edit").c_str(), m_person.passtimes.value(i));
        m_passtimes[i]->setPlaceholderText(QStringLiteral("08:00:00-18:00:00"));
    }
    m_validity = edit("validityEdit", m_person.validity);
    m_validity->setPlaceholderText(QStringLiteral("2030-12-31 23:59:59"));
    m_photo = new QLabel(this);
    m_photo->setFixedSize(120, 120);
    m_photo->setFrameShape(QFrame::Box);
    m_photo->setAlignment(Qt::AlignCenter);
    m_photoState = new QLabel(RosterTexts::state(m_person.checkState), this);
    m_photoState->setObjectName(QStringLiteral("photoStateLabel"));
    m_photoState->setWordWrap(true);
    auto* choose = new QPushButton(tr("选择照片…"), this);
    choose->setObjectName(QStringLiteral("choosePhotoButton"));
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("errorLabel"));
    m_error->setStyleSheet(QStringLiteral("color: #b00000"));
    m_error->setWordWrap(true);
    m_saveButton = new QPushButton(tr("保存"), this);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    auto* cancel = new QPushButton(tr("取消"), this);

    auto* form = new QFormLayout;
    form->addRow(tr("人员ID"), m_id);
    form->addRow(tr("姓名"), m_name);
    form->addRow(tr("身份证/卡"), m_idcardNum);
    form->addRow(tr("时段一："), m_passtimes[0]);
    form->addRow(tr("时段二："), m_passtimes[1]);
    form->addRow(tr("时段三："), m_passtimes[2]);
    form->addRow(tr("有效期至："), m_validity);
    auto* photoRow = new QHBoxLayout;
    photoRow->addWidget(m_photo);
    auto* photoSide = new QVBoxLayout;
    photoSide->addWidget(choose);
    photoSide->addWidget(m_photoState);
    photoSide->addStretch();
    photoRow->addLayout(photoSide);
    form->addRow(tr("人脸照片"), photoRow);
    form->addRow(m_error);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_saveButton);
    buttons->addWidget(cancel);
    form->addRow(buttons);
    setLayout(form);

    // Only the first face is shown, and it is also the one save() replaces. A photo that cannot be
    // read leaves the frame empty.
    if (!m_person.faces.isEmpty())
        if (const auto bytes = m_store->photos().read(m_person.faces.first().photoHash))
            showPhoto(*bytes);
    if (!m_person.checkNotes.isEmpty())
        m_photoState->setText(RosterTexts::state(m_person.checkState) + QLatin1Char('\n') +
                              RosterTexts::notes(m_person.checkNotes));
    connect(choose, &QPushButton::clicked, this, &RosterPersonDialog::choosePhoto);
    connect(m_saveButton, &QPushButton::clicked, this, &RosterPersonDialog::save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void RosterPersonDialog::showPhoto(const QByteArray& bytes)
{
    QPixmap pixmap;
    // Bytes that do not decode leave the present picture in place. The scaling keeps the
    // proportions inside the 120 x 120 frame, so a 600 x 800 photo is shown as 90 x 120.
    if (pixmap.loadFromData(bytes))
        m_photo->setPixmap(pixmap.scaled(m_photo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void RosterPersonDialog::choosePhoto()
{
    const QString path = Dialogs::getOpenFileName(this, tr("照片 (*.jpg *.jpeg *.png)"));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error->setText(tr("无法读取 %1：%2").arg(path, file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    // Set before the work starts and cleared in its callback, so save() cannot use the previous
    // choice while the new one is being judged.
    m_checking = true;
    m_saveButton->setEnabled(false);
    m_photoState->setText(tr("正在检查…"));
    const auto work = [bytes] { return PhotoCheck(PhotoProfile::fromSettings()).check(bytes); };
    m_runner.run(work, [this](const PhotoVerdict& verdict) {
        m_checking = false;
        m_saveButton->setEnabled(true);
        m_photoState->setText(RosterTexts::state(verdict.state) + QLatin1Char('\n') +
                              RosterTexts::notes(verdict.notes));
        // A rejection also drops a photo accepted earlier in this dialog. save() then falls back
        // on the faces the person already had, or reports MissingPhoto if there are none.
        if (verdict.state == CheckState::Rejected) {
            m_newPhoto.reset();
            return;
        }
        // A photo with a warning is kept too. The bytes shown are those of the verdict, the same
        // ones save() puts into the photo store.
        m_newPhoto = verdict;
        showPhoto(verdict.bytes);
    });
}

void RosterPersonDialog::save()
{
    if (m_checking)
        return;
    // Starting from m_person carries over whatever the form has no field for, such as further
    // faces.
    RosterPerson person = m_person;
    person.id = m_id->text().trimmed();
    person.name = m_name->text().trimmed();
    person.idcardNum = m_idcardNum->text().trimmed();
    QList<RosterNote> problems;
    // One failed test is split into three notes for the message: an empty ID first, then a
    // reserved one, and anything else as unsafe.
    if (!PhotoName::isSafeId(person.id))
        problems << RosterNote{person.id.isEmpty()                      ? RosterNote::MissingId
                                   : PhotoName::isReservedId(person.id) ? RosterNote::ReservedId
                                                                        : RosterNote::UnsafeId,
                               person.id};
    // Rebuilt from the fields, with blank ones skipped. If the first and third are filled, the
    // list holds two windows, which appear in the first and second fields when the person is next
    // opened.
    person.passtimes.clear();
    for (QLineEdit* edit : m_passtimes) {
        const QString text = edit->text().trimmed();
        if (text.isEmpty())
            continue;
        if (const auto window = AccessTimes::parseWindow(text))
            person.passtimes << *window;
        else
            problems << RosterNote{RosterNote::BadPasstime, text};
    }
    // Cleared first, so an emptied field removes an earlier validity end. What gets stored is the
    // parser's result, not the typed text.
    person.validity.clear();
    if (const QString text = m_validity->text().trimmed(); !text.isEmpty()) {
        if (const auto validity = AccessTimes::parseValidity(text))
            person.validity = *validity;
        else
            problems << RosterNote{RosterNote::BadValidity, text};
    }
    if (!m_newPhoto && person.faces.isEmpty())
        problems << RosterNote{RosterNote::MissingPhoto, {}};
    // Problems are collected up to here and shown together, before anything is written to the
    // store.
    if (!problems.isEmpty()) {
        m_error->setText(RosterTexts::notes(problems));
        return;
    }
    if (m_new && m_store->person(person.id)) {
        m_error->setText(tr("名单中已有人员ID %1").arg(person.id));
        return;
    }
    QString error;
    // The photo goes in before the person, so the saved record does not refer to a hash whose
    // photo could not be stored.
    if (m_newPhoto) {
        const auto hash = m_store->photos().put(m_newPhoto->bytes, &error);
        if (!hash) {
            m_error->setText(RosterTexts::note(RosterNote{RosterNote::PhotoStoreFailed, error}));
            return;
        }
        const RosterFace face{person.id, *hash};
        // With faces present only the hash of the first changes; its other data and any further
        // faces stay.
        if (person.faces.isEmpty())
            person.faces << face;
        else
            person.faces[0].photoHash = *hash;
        // State and notes belong to the photo, so they change only together with it.
        person.checkState = m_newPhoto->state;
        person.checkNotes = m_newPhoto->notes;
    }
    if (!m_store->save({person}, &error)) {
        m_error->setText(error);
        return;
    }
    emit saved(person.id);
    accept();
}
