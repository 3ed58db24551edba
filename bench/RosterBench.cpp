// The roster's figures: photo checks per second on every core for 1000 photos made from the test pictures,
// the face detector alone on a 640 × 480 photo, and a sync of 200 persons with photos to three simulated
// terminals through the job engine. Run by bench/roster.sh; all traffic stays on 127.0.13.101-103.
#include "fleet/FleetTarget.h"
#include "fleet/JobEngine.h"
#include "roster/PhotoCheck.h"
#include "roster/RosterStore.h"
#include "roster/RosterSyncTask.h"
#include "sim/SimLog.h"
#include "sim/SimTerminal.h"
#include "sim/TerminalState.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

namespace {

QByteArray jpeg(const QImage& image, int quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

// Variants of a picture: sizes, mirror images and brightness, so no two photos are the same bytes.
QImage variant(const QImage& source, int i)
{
    const int side = 300 + (i % 7) * 40;
    QImage image =
        source.scaled(side, side * source.height() / source.width(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (i % 2)
        image = image.mirrored(true, false);
    QPainter painter(&image);
    painter.fillRect(0, 0, 4, 4, QColor::fromHsv((i * 37) % 360, 200, 200));
    return image;
}

double seconds(qint64 ns)
{
    return double(ns) / 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString pictures = args.value(1, QStringLiteral("tests/pictures"));
    QList<QImage> sources;
    for (const char* name : {"face-one.jpg", "face-none.jpg", "face-two.jpg", "cat-no-person.jpg"}) {
        QImage image(pictures + QLatin1Char('/') + QLatin1String(name));
        if (image.isNull()) {
            std::fprintf(stderr, "roster bench: cannot read %s/%s\n", qPrintable(pictures), name);
            return 2;
        }
        sources << image;
    }

    // 1000 photos, half of them from the one-face picture.
    QList<QByteArray> photos;
    QList<int> sourceOf;
    for (int i = 0; i < 1000; ++i) {
        sourceOf << (i % 2 == 0 ? 0 : (i / 2) % 4);
        photos << jpeg(variant(sources[sourceOf.last()], i));
    }
    const PhotoCheck check(PhotoCheckLimits::fromSettings());
    QElapsedTimer timer;
    timer.start();
    const QList<PhotoVerdict> verdicts = check.checkAll(photos);
    const double allCores = seconds(timer.nsecsElapsed());
    int oneFace = 0, oneFaceOk = 0, othersOk = 0;
    QMap<QString, int> oneFaceRejections;
    for (int i = 0; i < verdicts.size(); ++i) {
        const bool accepted = verdicts[i].state != CheckState::Rejected;
        if (sourceOf[i] == 0) {
            ++oneFace;
            oneFaceOk += accepted ? 1 : 0;
            if (!accepted)
                ++oneFaceRejections[verdicts[i].notes.value(0).english()];
        } else {
            othersOk += accepted ? 1 : 0;
        }
    }
    QStringList why;
    for (auto it = oneFaceRejections.begin(); it != oneFaceRejections.end(); ++it)
        why << QStringLiteral("%1 × %2").arg(it.value()).arg(it.key());
    timer.restart();
    for (int i = 0; i < 200; ++i)
        check.check(photos[i]);
    const double oneCore = seconds(timer.nsecsElapsed()) / 200 * 1000;

    const QImage vga = sources[0].scaled(480, 480).copy(-80, 0, 640, 480);
    bool loaded = false;
    PhotoCheck::detectFaces(vga, check.limits().cascadePath, &loaded);  // loads the cascade
    const int rounds = 50;
    timer.restart();
    int found = 0;
    for (int i = 0; i < rounds; ++i)
        found += int(PhotoCheck::detectFaces(vga, check.limits().cascadePath, &loaded).size());
    const double detectMs = double(timer.nsecsElapsed()) / 1e6 / rounds;

    // 200 persons with photos of their own to three simulators.
    QTemporaryDir dir;
    QString error;
    auto store =
        std::shared_ptr<RosterStore>(RosterStore::open(dir.filePath("roster.db"), dir.filePath("photos"), &error));
    if (!store) {
        std::fprintf(stderr, "roster bench: %s\n", qPrintable(error));
        return 2;
    }
    QList<RosterPerson> persons;
    for (int i = 0; i < 200; ++i) {
        RosterPerson p;
        p.id = QStringLiteral("b%1").arg(i, 4, 10, QLatin1Char('0'));
        p.name = QStringLiteral("Person %1").arg(i);
        const auto hash = store->photos().put(photos[2 * (i % 500)], &error);
        p.faces = {RosterFace{p.id, *hash}};
        p.passtimes = {QStringLiteral("08:00:00-18:00:00")};
        p.validity = QStringLiteral("2030-12-31 23:59:59");
        p.checkState = CheckState::Ok;
        persons << p;
    }
    store->save(persons, &error);

    SimLog quiet([](const std::string&) {});
    const auto syncRun = [&](int parallel, double* secondsTaken, int* okPersons) {
        std::vector<std::unique_ptr<SimTerminal>> sims;
        QList<FleetTarget> targets;
        for (int t = 0; t < 3; ++t) {
            SimOptions options;
            options.host = "127.0.13." + std::to_string(101 + t);
            options.password = "bench";
            options.heartbeatInterval = std::chrono::milliseconds(0);
            sims.push_back(std::make_unique<SimTerminal>(options, &quiet));
            std::string simError;
            if (!sims.back()->start(&simError)) {
                std::fprintf(stderr, "roster bench: %s\n", simError.c_str());
                return false;
            }
            FleetTarget target;
            target.name = QStringLiteral("bench-%1-%2").arg(parallel).arg(t);
            target.ip = QString::fromStdString(options.host);
            target.password = QStringLiteral("bench");
            targets << target;
        }
        JobOptions jobOptions = JobOptions::fromSettings();
        jobOptions.parallel = parallel;
        JobEngine engine(jobOptions);
        RosterSyncTask task(*store, SyncOptions{});
        timer.restart();
        engine.run(targets, task);
        *secondsTaken = seconds(timer.nsecsElapsed());
        *okPersons = 0;
        for (const PersonResult& r : task.results())
            *okPersons += r.ok ? 1 : 0;
        for (auto& sim : sims)
            sim->stop();
        return true;
    };
    double serial = 0, parallel = 0;
    int serialOk = 0, parallelOk = 0;
    if (!syncRun(1, &serial, &serialOk) || !syncRun(3, &parallel, &parallelOk))
        return 1;

    std::printf("| figure | value |\n|---|---|\n");
    std::printf("| photo checks, 1000 photos, %d threads | %.0f photos/s (%.2f s) |\n", QThread::idealThreadCount(),
                1000 / allCores, allCores);
    std::printf("| accepted | %d of %d one-face variants, %d of %d without exactly one face |\n", oneFaceOk, oneFace,
                othersOk, 1000 - oneFace);
    std::printf("| one-face variants rejected | %s |\n", qPrintable(why.join(QLatin1String("; "))));
    std::printf("| photo checks, one thread | %.0f photos/s |\n", 1000 / oneCore);
    std::printf("| face detector alone, 640 x 480 | %.1f ms per photo (%d faces in %d rounds) |\n", detectMs, found,
                rounds);
    std::printf("| sync 200 persons with photos to 3 simulators, parallel 3 | %.2f s (%d of 600 ok) |\n", parallel,
                parallelOk);
    std::printf("| the same, parallel 1 | %.2f s (%d of 600 ok), speed-up %.2f |\n", serial, serialOk,
                serial / parallel);
    return 0;
}
