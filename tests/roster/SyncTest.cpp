/*
 * Syncs a roster to simulated terminals on loopback addresses. SyncPlanner compares the roster,
 * the store's record of earlier syncs and what the client reads from the terminal; SyncApply then
 * carries out the plan person by person and updates that record. Each test starts with five
 * persons in the roster and an empty terminal A. The labels "A" and "B" only key the sync record,
 * while the client decides which terminal is reached, so the two must be kept in step by the
 * caller.
 */
#include "client/FaceClient.h"
#include "roster/CopyFromTerminal.h"
#include "roster/RosterImport.h"
#include "roster/SyncApply.h"
#include "sim/SimLog.h"
#include "sim/SimTerminal.h"
#include "sim/TerminalState.h"
#include "tests/roster/RosterFixture.h"
#include "tests/support/SimGroup.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The simulators of this binary: the terminal block 127.0.13.x is the roster's own.
constexpr const char* kTerminalA = "127.0.13.1";
constexpr const char* kTerminalB = "127.0.13.2";
constexpr const char* kPass = "roster-pass";

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns one. A simulator that failed to start is still returned.
std::unique_ptr<SimTerminal> startSim(const char* host, SimLog& log)
{
    auto sim = std::make_unique<SimTerminal>(SimGroup::quiet(host, kPass), &log);
    std::string error;
    EXPECT_TRUE(sim->start(&error)) << error;
    return sim;
}

// Gives nullptr when the plan has no entry for the id. The pointer leads into plan.persons, so the
// plan has to stay alive while it is used.
const PersonPlan* planOf(const TerminalPlan& plan, const QString& id)
{
    for (const PersonPlan& p : plan.persons)
        if (p.personId == id)
            return &p;
    return nullptr;
}

}  // namespace

// Puts p1 to p5 in the roster and starts terminal A. Only p1 and p5 have limits: p1 a pass time
// and a validity, p5 just a pass time.
class SyncTest : public RosterFixture {
protected:
    void SetUp() override
    {
        // The photo folder and the store come from the base, and both are needed below.
        RosterFixture::SetUp();
        m_a = startSim(kTerminalA, m_log);
        m_clientA->Offline_initialize(QString::fromLatin1(kTerminalA), QString::fromLatin1(kPass));
        addPhoto(QStringLiteral("face.jpg"), picture(QStringLiteral("face-enrol.jpg")));
        const QByteArray csv = "id,name,idcardNum,photo,passtime1,validity\n"
                               "p1,One,111,face.jpg,08:00:00-18:00:00,2030-01-01 00:00:00\n"
                               "p2,Two,,face.jpg,,\n"
                               "p3,Three,,face.jpg,,\n"
                               "p4,Four,,face.jpg,,\n"
                               "p5,Five,,face.jpg,07:00:00-09:00:00,\n";
        const ImportPreview preview = RosterImport::previewBytes(csv, m_photoDir, defaultCheck());
        ASSERT_EQ(preview.acceptedCount(), 5);
        QString error;
        ASSERT_TRUE(RosterImport::commit(*m_store, preview, &error)) << error.toStdString();
    }
    void TearDown() override
    {
        // The clients go first: a simulator waits for open keep-alive connections when it stops.
        m_clientA.reset();
        m_clientB.reset();
        // The simulators may be null: m_b is started by one test only, and m_a is missing if the
        // set-up stopped early.
        if (m_a)
            m_a->stop();
        if (m_b)
            m_b->stop();
        RosterFixture::TearDown();
    }

    // Reads persons and sync record afresh on each call, so a plan made after a change to the
    // store or the terminal reflects that change.
    TerminalPlan planFor(TFaceClient& client, const QString& terminal, bool prune = false)
    {
        return SyncPlanner::plan(client, terminal, m_store->persons(), m_store->synced(terminal), prune);
    }

    // Gives one result for each person in the plan, in plan order, and goes on after a failure.
    QList<PersonResult> apply(TFaceClient& client, const TerminalPlan& plan)
    {
        // The first argument is ignored because all calls of one plan go to the same client. The
        // client is captured by reference, so the runner must not outlive this function.
        const SyncStepRunner run = [&](const QString&, const OperationCall& call) {
            return runOperationCall(client, call);
        };
        QList<PersonResult> results;
        for (const PersonPlan& p : plan.persons) {
            // Looked up at apply time, not taken from the plan. A person to be deleted is no
            // longer in the roster, so nullptr is passed for it.
            const auto person = m_store->person(p.personId);
            results << SyncApply::applyPerson(run, *m_store, plan.terminal, p, person ? &*person : nullptr);
        }
        return results;
    }

    // An empty object stands for a person not found, but also for a failed call or an unreadable
    // reply.
    QJsonObject personOn(TFaceClient& client, const QString& id)
    {
        QString reData;
        if (!client.Offline_findPerson(id, reData))
            return {};
        return QJsonDocument::fromJson(reData.toUtf8()).object();
    }

    // Declared before the simulators, which hold its address: members are destroyed in reverse
    // order, so the log outlives them.
    SimLog m_log{[](const std::string&) {}};
    std::unique_ptr<SimTerminal> m_a, m_b;
    std::unique_ptr<TFaceClient> m_clientA = std::make_unique<TFaceClient>();
    std::unique_ptr<TFaceClient> m_clientB = std::make_unique<TFaceClient>();
};

TEST_F(SyncTest, AFirstSyncCreatesEveryoneAndASecondFindsNothingToDo)
{
    const TerminalPlan first = planFor(*m_clientA, "A");
    EXPECT_EQ(first.count(PersonPlan::Create), 5);
    EXPECT_EQ(first.faceCount(PersonPlan::Face::Add), 5);
    // The two are p1 and p5; the other three rows leave pass time and validity empty.
    EXPECT_EQ(first.limitCount(false), 2);
    EXPECT_EQ(m_a->state().counts().persons, 0);  // planning sends nothing that changes the terminal

    for (const PersonResult& r : apply(*m_clientA, first))
        EXPECT_TRUE(r.ok) << r.personId.toStdString() << " " << r.step.toStdString() << ": " << r.message.toStdString();
    EXPECT_EQ(m_a->state().counts().persons, 5);
    EXPECT_EQ(m_a->state().counts().faces, 5);
    const QJsonObject p1 = personOn(*m_clientA, "p1");
    EXPECT_EQ(p1.value("name").toString(), QStringLiteral("One"));
    // The roster writes a pass time with a dash, the terminal with a comma: 08:00:00-18:00:00
    // reads back as 08:00:00,18:00:00.
    EXPECT_EQ(p1.value("passtime").toString(), QStringLiteral("08:00:00,18:00:00"));
    EXPECT_EQ(p1.value("validUntil").toString(), QStringLiteral("2030-01-01 00:00:00"));

    // Planned anew from the terminal's present state and the record left by the first sync; with
    // both matching the roster, all five need nothing.
    const TerminalPlan second = planFor(*m_clientA, "A");
    EXPECT_EQ(second.count(PersonPlan::Unchanged), 5);
}

TEST_F(SyncTest, TheDryRunPlanShowsHowTheTerminalDriftedFromTheRoster)
{
    // Brings terminal and roster into line first, so that each difference found later comes from
    // the changes below.
    for (const PersonResult& r : apply(*m_clientA, planFor(*m_clientA, "A")))
        ASSERT_TRUE(r.ok);
    // Drift at the terminal: a renamed person, a deleted one, a lost face, a pass time removed.
    ASSERT_TRUE(m_clientA->Offline_personUpdate("p1", "Renamed", "111"));
    ASSERT_TRUE(m_clientA->Offline_deletePerson("p2"));
    ASSERT_TRUE(m_clientA->Offline_deleteFace("p3"));
    ASSERT_TRUE(m_clientA->Offline_deletePasstime("p5"));
    // And in the roster: a new photo for p4.
    RosterPerson p4 = *m_store->person("p4");
    QString error;
    // The added zero bytes follow the end of the picture, so they change its hash but not what a
    // JPEG reader shows.
    const auto hash = m_store->photos().put(picture("face-one.jpg") + QByteArray(16, '\0'), &error);
    ASSERT_TRUE(hash);
    // The face id stays p4 and only the photo hash changes, which is why the plan says Replace and
    // not Add.
    p4.faces = {RosterFace{"p4", *hash}};
    ASSERT_TRUE(m_store->save({p4}, &error));
    // Taken before planning and compared after it, to show that the plan alone changes no counts
    // on the terminal.
    const auto before = m_a->state().counts();

    const TerminalPlan plan = planFor(*m_clientA, "A");
    EXPECT_EQ(planOf(plan, "p1")->change, PersonPlan::Update);
    EXPECT_TRUE(planOf(plan, "p1")->personFields);
    EXPECT_TRUE(planOf(plan, "p1")->faces.isEmpty());
    // The sync record still lists p2, but the terminal no longer has it. What the terminal holds
    // decides, so the person is created again.
    EXPECT_EQ(planOf(plan, "p2")->change, PersonPlan::Create);
    EXPECT_EQ(planOf(plan, "p3")->change, PersonPlan::Update);
    ASSERT_EQ(planOf(plan, "p3")->faces.size(), 1);
    // The face is gone from the terminal, so it is added, not replaced, and the person's own
    // fields are left alone.
    EXPECT_EQ(planOf(plan, "p3")->faces[0].kind, PersonPlan::Face::Add);
    EXPECT_FALSE(planOf(plan, "p3")->personFields);
    ASSERT_EQ(planOf(plan, "p4")->faces.size(), 1);
    EXPECT_EQ(planOf(plan, "p4")->faces[0].kind, PersonPlan::Face::Replace);
    EXPECT_EQ(planOf(plan, "p5")->passtimes, PersonPlan::Set);
    // Person p5 never had a validity, so only the lost pass time is sent.
    EXPECT_EQ(planOf(plan, "p5")->validity, PersonPlan::Keep);
    EXPECT_EQ(m_a->state().counts().persons, before.persons);
    EXPECT_EQ(m_a->state().counts().faces, before.faces);

    for (const PersonResult& r : apply(*m_clientA, plan))
        EXPECT_TRUE(r.ok) << r.personId.toStdString() << ": " << r.message.toStdString();
    EXPECT_EQ(planFor(*m_clientA, "A").count(PersonPlan::Unchanged), 5);
    EXPECT_EQ(personOn(*m_clientA, "p1").value("name").toString(), QStringLiteral("One"));
}

TEST_F(SyncTest, OneBadPersonFailsAloneAndIsTriedAgainNextTime)
{
    // p3's photo file went bad on disk after the check: the terminal refuses it.
    const QString hash = m_store->person("p3")->faces[0].photoHash;
    RosterPerson p3 = *m_store->person("p3");
    QString error;
    // The photo folder takes any bytes without checking that they are a picture, so the refusal
    // can come from the terminal.
    const auto bad = m_store->photos().put("not a picture at all", &error);
    p3.faces = {RosterFace{"p3", *bad}};
    ASSERT_TRUE(m_store->save({p3}, &error));

    const QList<PersonResult> results = apply(*m_clientA, planFor(*m_clientA, "A"));
    ASSERT_EQ(results.size(), 5);
    for (const PersonResult& r : results) {
        if (r.personId == "p3") {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.step, QStringLiteral("p3:createFace:p3"));
            // The terminal was reached and said no, so this is not a transport failure.
            EXPECT_FALSE(r.transport);
            EXPECT_FALSE(r.message.isEmpty());
        } else {
            EXPECT_TRUE(r.ok) << r.personId.toStdString() << ": " << r.message.toStdString();
        }
    }
    // Only a person whose steps all passed is recorded as synced. Person p3 stays out of the
    // record although it was created on the terminal, which leaves 4 entries.
    EXPECT_FALSE(m_store->synced("A").contains("p3"));
    EXPECT_EQ(m_store->synced("A").size(), 4);

    p3.faces = {RosterFace{"p3", hash}};
    ASSERT_TRUE(m_store->save({p3}, &error));
    const TerminalPlan retry = planFor(*m_clientA, "A");
    EXPECT_EQ(retry.count(PersonPlan::Unchanged), 4);
    EXPECT_EQ(planOf(retry, "p3")->change, PersonPlan::Update);  // the person is there, its face is not
    for (const PersonResult& r : apply(*m_clientA, retry))
        EXPECT_TRUE(r.ok);
    // Four faces from the first run and the one added by the retry make 5.
    EXPECT_EQ(m_a->state().counts().faces, 5);
}

TEST_F(SyncTest, PersonsLeftOutOfTheRosterAreDeletedOnlyWithPrune)
{
    for (const PersonResult& r : apply(*m_clientA, planFor(*m_clientA, "A")))
        ASSERT_TRUE(r.ok);
    QString error;
    // Removes p2 from the roster only; the sync record for A still lists it, and that is what lets
    // prune find it.
    ASSERT_TRUE(m_store->remove("p2", &error));
    // Created straight on the terminal, so it is in neither the roster nor the sync record.
    ASSERT_TRUE(m_clientA->Offline_createPerson("stranger", "Enrolled at the door", "", error, error));

    const TerminalPlan keep = planFor(*m_clientA, "A");
    // Without prune p2 gets no entry at all, not even as unchanged, so the plan holds just the
    // four persons still in the roster.
    EXPECT_EQ(keep.persons.size(), 4);
    EXPECT_EQ(keep.count(PersonPlan::Delete), 0);

    const TerminalPlan prune = planFor(*m_clientA, "A", true);
    // Prune deletes those in the sync record who are no longer in the roster: p1 to p5 less p1,
    // p3, p4 and p5 leaves p2.
    EXPECT_EQ(prune.count(PersonPlan::Delete), 1);
    EXPECT_EQ(planOf(prune, "p2")->change, PersonPlan::Delete);
    for (const PersonResult& r : apply(*m_clientA, prune))
        EXPECT_TRUE(r.ok);
    EXPECT_TRUE(personOn(*m_clientA, "p2").isEmpty());
    EXPECT_FALSE(personOn(*m_clientA, "stranger").isEmpty());  // never synced by us: left alone
    // A successful delete also clears the record, so p2 is no longer counted as synced to A.
    EXPECT_FALSE(m_store->synced("A").contains("p2"));
}

TEST_F(SyncTest, AnUnreachableTerminalLeavesEveryPersonUnknown)
{
    TFaceClient nowhere;
    // None of the simulators started here uses this address, so calls to it get no answer.
    nowhere.Offline_initialize(QStringLiteral("127.0.13.250"), QString::fromLatin1(kPass));
    const TerminalPlan plan = planFor(nowhere, "gone");
    // Without a reading of the terminal the plan cannot tell a missing person from an unchanged
    // one, so it says Unknown and not Create.
    EXPECT_EQ(plan.count(PersonPlan::Unknown), 5);
    for (const PersonResult& r : apply(nowhere, plan)) {
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.transport);
    }
    // Nothing reached the terminal, so nothing may be recorded as synced.
    EXPECT_TRUE(m_store->synced("gone").isEmpty());
}

TEST_F(SyncTest, CopiesPersonsWithTheirFacesFromOneTerminalToAnother)
{
    // Terminal A holds two persons enrolled elsewhere, with their photos.
    QString g, d;
    // The face call takes the photo as Base64 text.
    const QString photo = QString::fromLatin1(picture("face-enrol.jpg").toBase64());
    ASSERT_TRUE(m_clientA->Offline_createPerson("c1", "Copied One", "900", g, d));
    // This face id differs from its person's id, so the checks below show whether the copy keeps
    // it or puts the person's id in its place.
    ASSERT_TRUE(m_clientA->Offline_createFace("c1", "c1-front", photo, g, d));
    ASSERT_TRUE(m_clientA->Offline_createPasstime("c1", "09:00:00,17:00:00", "", ""));
    ASSERT_TRUE(m_clientA->Offline_createPerson("c2", "Copied Two", "", g, d));
    ASSERT_TRUE(m_clientA->Offline_createFace("c2", "c2", photo, g, d));

    // The results follow the order of the ids asked for. The id "absent" fails in its own place
    // and does not stop the others.
    const QList<CopyResult> copied =
        CopyFromTerminal::copy(*m_clientA, "A", {"c1", "c2", "absent"}, *m_store, defaultCheck());
    ASSERT_EQ(copied.size(), 3);
    EXPECT_TRUE(copied[0].ok) << copied[0].message.toStdString();
    EXPECT_EQ(copied[0].faces, 1);
    EXPECT_TRUE(copied[1].ok) << copied[1].message.toStdString();
    EXPECT_FALSE(copied[2].ok);
    const RosterPerson c1 = *m_store->person("c1");
    EXPECT_EQ(c1.name, QStringLiteral("Copied One"));
    // The terminal's comma form is turned back into the roster's dash form.
    EXPECT_EQ(c1.passtimes, QStringList{"09:00:00-17:00:00"});
    ASSERT_EQ(c1.faces.size(), 1);
    EXPECT_EQ(c1.faces[0].faceId, QStringLiteral("c1-front"));
    EXPECT_EQ(m_store->photos().read(c1.faces[0].photoHash), picture("face-enrol.jpg"));
    EXPECT_EQ(c1.checkState, CheckState::Ok);

    // Syncing back to A sends nothing for them; B gets both with their faces.
    const TerminalPlan backToA = planFor(*m_clientA, "A");
    // The plan also holds p1 to p5, which were never sent to A in this test, so c1 is looked up by
    // id.
    EXPECT_EQ(planOf(backToA, "c1")->change, PersonPlan::Unchanged);
    // Started here and not in SetUp, since no other test needs a second terminal; TearDown stops
    // it.
    m_b = startSim(kTerminalB, m_log);
    m_clientB->Offline_initialize(QString::fromLatin1(kTerminalB), QString::fromLatin1(kPass));
    for (const PersonResult& r : apply(*m_clientB, planFor(*m_clientB, "B")))
        EXPECT_TRUE(r.ok) << r.personId.toStdString() << ": " << r.message.toStdString();
    QString faces;
    ASSERT_TRUE(m_clientB->Offline_findFace("c1", faces));
    EXPECT_TRUE(faces.contains("c1-front"));
    EXPECT_EQ(personOn(*m_clientB, "c1").value("passtime").toString(), QStringLiteral("09:00:00,17:00:00"));
    // The five imported persons and the two copied ones make 7.
    EXPECT_EQ(m_b->state().counts().persons, 7);
}
