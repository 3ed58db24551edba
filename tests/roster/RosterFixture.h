#pragma once

#include "roster/PhotoCheck.h"
#include "roster/RosterStore.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// A roster in a folder of its own (MIRAVEL_DATA_DIR), a photo folder to import from, and the test pictures.
class RosterFixture : public ::testing::Test {
public:
    // One of tests/pictures ("face-one.jpg").
    static QByteArray picture(const QString& name);

protected:
    void SetUp() override;
    void TearDown() override;

    // `bytes` as `name` in the import photo folder.
    void addPhoto(const QString& name, const QByteArray& bytes);
    QString writeCsv(const QByteArray& bytes);
    static PhotoCheck defaultCheck();

    QTemporaryDir m_dir;
    QString m_photoDir;
    std::unique_ptr<RosterStore> m_store;
};
