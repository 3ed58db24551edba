// The roster's figures: the photo gate on a labelled variant set beside the former Haar-cascade gate (kept
// here only, for the comparison), photos per second on every core and on one, and a sync of 200 persons with
// photos to three simulated terminals through the job engine. With --make-import DIR N it writes N distinct
// photos and people.csv for bench/roster.sh's timed import instead, with --make-bombs DIR N as many PNGs of
// 4800 × 4800 pixels and a few KB. All traffic stays on 127.0.13.101-103.
#include "bench/PhotoVariants.h"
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
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <cstdio>
#include <opencv2/objdetect.hpp>

namespace {

// QElapsedTimer counts in nanoseconds. Dividing as double keeps the fraction, so 2500000000 ns
// gives 2.5 and not 2.
double seconds(qint64 ns)
{
    return double(ns) / 1e9;
}

// The gate as it was: decodable, at least 150 × 150, exactly one face by OpenCV's frontal-face Haar cascade
// (scale 1.1, 5 neighbours), the face at least a sixth of the width.
QStringList haarGate(const QByteArray& bytes)
{
    // detectMultiScale changes the classifier's own buffers, so two threads must not share one.
    // With thread_local a thread loads the XML file at its first photo and keeps that classifier
    // for its later ones.
    thread_local cv::CascadeClassifier cascade("/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml");
    const QImage image = QImage::fromData(bytes);
    // Bytes that do not decode give a null image and end here, before pixels are touched. This
    // answer has no face count, so the list of misses shows nothing after the arrow.
    if (image.isNull() || image.width() < 150 || image.height() < 150)
        return {QStringLiteral("refused")};
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    // The matrix borrows the pixels of `grey` without copying them, so `grey` has to live until
    // the detection is done. The row length is passed because QImage pads rows to a multiple of
    // four bytes: at a width of 150 a row takes 152.
    const cv::Mat view(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
                       size_t(grey.bytesPerLine()));
    std::vector<cv::Rect> faces;
    cascade.detectMultiScale(view, faces, 1.1, 5);
    // A sixth of the width, tested without a division: in a picture 600 wide a face of 100 passes
    // (600 >= 600) and one of 99 does not (594). faces[0] is read only after the count is known to
    // be 1.
    const bool kept = faces.size() == 1 && faces[0].width * 6 >= image.width();
    return {kept ? QStringLiteral("kept") : QStringLiteral("refused"), QStringLiteral("%1 faces").arg(faces.size())};
}

// The counts go in pairs, a part and its whole: kept of good, refused of bad, named of namable.
// `eyes` is a part of good too, and namable takes in variants to keep as well as variants to
// refuse.
struct GateFigures {
    int kept = 0, good = 0, refused = 0, bad = 0, named = 0, namable = 0, eyes = 0;
    double allCores = 0, oneCore = 0;  // photos per second
    // At most six entries, as runGate stops adding there; `unnamed` has no such limit.
    QStringList misses;
    QStringList unnamed;  // labelled variants without their code
};

// `judge` answers "kept" or "refused", then its reason codes.
template <typename Judge> GateFigures runGate(const QList<PhotoVariant>& set, Judge judge)
{
    // The judge runs on several pool threads at once and then again on the calling thread, so its
    // calls must not share state they change. haarGate has a classifier per thread, and the lambda
    // in main makes a PhotoCheck per call.
    GateFigures f;
    QList<QByteArray> photos;
    for (const PhotoVariant& v : set)
        photos << v.bytes;
    QElapsedTimer timer;
    timer.start();
    // blockingMapped returns when the whole set is judged and keeps the input order, so
    // verdicts[i] belongs to set[i]. The scoring below depends on that.
    const QList<QStringList> verdicts = QtConcurrent::blockingMapped<QList<QStringList>>(photos, judge);
    f.allCores = double(set.size()) / seconds(timer.nsecsElapsed());
    const int sample = std::min<int>(int(set.size()), 120);
    timer.restart();
    // The sample is spread over the whole set instead of taking its first 120: with 300 photos, i
    // = 1 picks photo 2 and i = 119 picks photo 297. A set of 120 or fewer is judged whole. These
    // verdicts are dropped, as only the time counts.
    for (int i = 0; i < sample; ++i)
        judge(photos[qsizetype(i) * set.size() / sample]);
    f.oneCore = sample / seconds(timer.nsecsElapsed());
    for (qsizetype i = 0; i < set.size(); ++i) {
        const bool kept = verdicts[i].value(0) == QLatin1String("kept");
        if (set[i].keep) {
            ++f.good;
            f.kept += kept ? 1 : 0;
            f.eyes += verdicts[i].contains(QLatin1String("eyes found")) ? 1 : 0;
        } else {
            ++f.bad;
            f.refused += kept ? 0 : 1;
        }
        // Both kinds of error land here, a good photo refused and a bad one kept. mid(1) drops the
        // verdict word and leaves the codes or the face count.
        if (kept != set[i].keep && f.misses.size() < 6)
            f.misses << set[i].label + QStringLiteral(" → ") + verdicts[i].mid(1).join(QLatin1Char(','));
        // Naming is scored apart from the verdict: a photo refused for another reason than its
        // label counts as refused but not as named. The code must equal a whole entry of the list.
        if (!set[i].code.isEmpty()) {
            ++f.namable;
            f.named += verdicts[i].contains(set[i].code) ? 1 : 0;
            if (!verdicts[i].contains(set[i].code))
                f.unnamed << set[i].label + QStringLiteral(" → ") + verdicts[i].mid(1).join(QLatin1Char(','));
        }
    }
    return f;
}

int makeImport(const QString& pictures, const QString& target, int count)
{
    QList<PhotoVariant> good;
    // Variants expected to draw a warning are left out, so the import is made of plain keeps.
    for (const PhotoVariant& v : PhotoVariants::make(pictures))
        if (v.keep && v.code.isEmpty())
            good << v;
    if (good.isEmpty() || !QDir().mkpath(target + QStringLiteral("/photos")))
        return 2;
    QFile csv(target + QStringLiteral("/people.csv"));
    if (!csv.open(QIODevice::WriteOnly))
        return 2;
    csv.write("id,name,photo\n");
    QList<int> indexes;
    for (int i = 0; i < count; ++i)
        indexes << i;
    // Distinct photos: each good variant with a mark of its own in a corner.
    QtConcurrent::blockingMap(indexes, [&](int i) {
        // The good variants are used in turn: with 50 of them, photo 50 starts from variant 0
        // again. RGB32 gives the painter a format it can draw a coloured mark on, whatever the
        // JPEG decoded to.
        QImage image = QImage::fromData(good[i % good.size()].bytes).convertToFormat(QImage::Format_RGB32);
        QPainter painter(&image);
        // The colour encodes the index, low byte in red and next byte in green: i = 300 gives red
        // 44 and green 1. Two indexes below 65536 therefore never get the same colour, even when
        // they share a variant.
        painter.fillRect(0, 0, 6, 6, QColor::fromRgb(QRgb(0x10000 * (i % 256) + 0x100 * (i / 256 % 256) + 99)));
        // The painter has to let go of the image before it is encoded below.
        painter.end();
        QFile file(QStringLiteral("%1/photos/p%2.jpg").arg(target).arg(i, 5, 10, QLatin1Char('0')));
        if (file.open(QIODevice::WriteOnly))
            file.write(PhotoVariants::jpeg(image, 90));
    });
    // The rows are written on one thread after the map has finished, so they stand in index order.
    // The padding must match the file names above: 7 gives p00007 in both.
    for (int i = 0; i < count; ++i)
        csv.write(QStringLiteral("p%1,Person %1,p%1.jpg\n").arg(i, 5, 10, QLatin1Char('0')).toUtf8());
    return 0;
}

// N PNGs of 4800 × 4800 pixels and a few KB each, each its own, and people.csv naming them.
int makeBombs(const QString& target, int count)
{
    if (!QDir().mkpath(target + QStringLiteral("/photos")))
        return 2;
    QFile csv(target + QStringLiteral("/people.csv"));
    if (!csv.open(QIODevice::WriteOnly))
        return 2;
    csv.write("id,name,photo\n");
    for (int i = 0; i < count; ++i) {
        QImage bomb(4800, 4800, QImage::Format_Mono);
        // A new QImage has undefined pixels, so it is cleared first. The even area is also what
        // lets 2.88 MB of one-bit pixels shrink to a small PNG.
        bomb.fill(0);
        // The position of the one set pixel makes each picture differ: i = 5000 sets column 200 of
        // row 1.
        bomb.setPixel(i % 4800, i / 4800, 1);
        if (!bomb.save(QStringLiteral("%1/photos/b%2.png").arg(target).arg(i), "PNG"))
            return 2;
        csv.write(QStringLiteral("b%1,Bomb %1,b%1.png\n").arg(i).toUtf8());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString pictures = args.value(1, QStringLiteral("tests/pictures"));
    // The two making modes branch off before the variant set is built and before anything is
    // timed. A count that is missing or not a number reads as 0, which leaves a people.csv with
    // its header only.
    if (args.value(2) == QLatin1String("--make-import"))
        return makeImport(pictures, args.value(3), args.value(4).toInt());
    if (args.value(2) == QLatin1String("--make-bombs"))
        return makeBombs(args.value(3), args.value(4).toInt());
    const QList<PhotoVariant> set = PhotoVariants::make(pictures);
    if (set.isEmpty() || set.first().bytes.isEmpty()) {
        std::fprintf(stderr, "roster bench: cannot read the pictures in %s\n", qPrintable(pictures));
        return 2;
    }
    // Read once and shared by reference, so all photos are judged by the same settings. runGate
    // blocks until its threads are done, so the reference stays valid.
    const PhotoProfile profile = PhotoProfile::fromSettings();
    const GateFigures fresh = runGate(set, [&profile](const QByteArray& bytes) {
        const PhotoVerdict v = PhotoCheck(profile).check(bytes);  // a check of its own: no cached verdicts
        // Any state but Rejected counts as kept, so a photo with a mere warning is a keep whose
        // codes still follow. The text "eyes found" must stay the same as the one runGate looks
        // for.
        return QStringList{v.state == CheckState::Rejected ? QStringLiteral("refused") : QStringLiteral("kept")} +
            noteCodes(v.notes) + (v.measures.eyesFound ? QStringList{QStringLiteral("eyes found")} : QStringList{});
    });
    const GateFigures haar = runGate(set, haarGate);
    // An empty whole gives 0 instead of a division by zero; 199 of 200 gives 99.5.
    const auto percent = [](int part, int whole) { return whole ? 100.0 * part / whole : 0.0; };
    std::printf("| figure | Haar gate (before) | dlib gate |\n|---|---|---|\n");
    std::printf("| one-face variants kept (goal >= 99.5 %%) | %d of %d, %.1f %% | %d of %d, %.1f %% |\n", haar.kept,
                haar.good, percent(haar.kept, haar.good), fresh.kept, fresh.good, percent(fresh.kept, fresh.good));
    std::printf("| others refused (goal 100 %%) | %d of %d, %.1f %% | %d of %d, %.1f %% |\n", haar.refused, haar.bad,
                percent(haar.refused, haar.bad), fresh.refused, fresh.bad, percent(fresh.refused, fresh.bad));
    std::printf("| labelled variants given their code (blurred, dark, ...) | - | %d of %d %s |\n", fresh.named,
                fresh.namable, qPrintable(fresh.unnamed.join(QLatin1String("; "))));
    // Without both eyes the pose cannot be judged: a faster eye search must not find them less often.
    std::printf("| one-face variants with both eyes found | - | %d of %d, %.1f %% |\n", fresh.eyes, fresh.good,
                percent(fresh.eyes, fresh.good));
    std::printf("| photos/s, %d threads | %.0f | %.0f |\n", QThreadPool::globalInstance()->maxThreadCount(),
                haar.allCores, fresh.allCores);
    std::printf("| photos/s, one thread | %.0f | %.0f |\n", haar.oneCore, fresh.oneCore);
    std::printf("| misjudged (first few) | %s | %s |\n", qPrintable(haar.misses.join(QLatin1String("; "))),
                qPrintable(fresh.misses.join(QLatin1String("; "))));
    // Puts the gate's table out before the longer sync part starts, or before the early return.
    std::fflush(stdout);
    if (args.value(2) == QLatin1String("--gate-only"))  // the sync is skipped
        return 0;

    QElapsedTimer timer;
    QList<QByteArray> photos;
    for (const PhotoVariant& v : set)
        if (v.keep && v.code.isEmpty())
            photos << v.bytes;
    // 200 persons with photos of their own to three simulators.
    QTemporaryDir dir;
    QString error;
    // The store is declared after `dir`, so it is destroyed first and has let go of its files when
    // the temporary folder is removed.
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
        const auto hash = store->photos().put(photos[i % photos.size()], &error);
        p.faces = {RosterFace{p.id, *hash}};
        p.passtimes = {QStringLiteral("08:00:00-18:00:00")};
        p.validity = QStringLiteral("2030-12-31 23:59:59");
        p.checkState = CheckState::Ok;
        persons << p;
    }
    store->save(persons, &error);

    // Swallows the simulators' log lines, so that printing takes no part in the timing. It is
    // declared outside syncRun because the simulators of both runs hold a pointer to it.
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
            // The name carries the degree of parallelism, so the second run's targets (bench-3-0)
            // differ by name from the first run's (bench-1-0), though the addresses are the same.
            target.name = QStringLiteral("bench-%1-%2").arg(parallel).arg(t);
            target.ip = QString::fromStdString(options.host);
            target.password = QStringLiteral("bench");
            targets << target;
        }
        JobOptions jobOptions = JobOptions::fromSettings();
        jobOptions.parallel = parallel;
        JobEngine engine(jobOptions);
        RosterSyncTask task(*store, SyncOptions{});
        // The clock starts after the simulators are up and stops before they are shut down, so
        // only the engine's run is measured.
        timer.restart();
        engine.run(targets, task);
        *secondsTaken = seconds(timer.nsecsElapsed());
        *okPersons = 0;
        // There is one result per person and terminal, hence the 600 (200 × 3) in the printed
        // lines.
        for (const PersonResult& r : task.results())
            *okPersons += r.ok ? 1 : 0;
        for (auto& sim : sims)
            sim->stop();
        return true;
    };
    double serial = 0, parallel = 0;
    int serialOk = 0, parallelOk = 0;
    // The serial run goes first, and a failed start there skips the parallel one. The two share
    // the store but not simulators, engine or task.
    if (!syncRun(1, &serial, &serialOk) || !syncRun(3, &parallel, &parallelOk))
        return 1;

    std::printf("\n| figure | value |\n|---|---|\n");
    std::printf("| sync 200 persons with photos to 3 simulators, parallel 3 | %.2f s (%d of 600 ok) |\n", parallel,
                parallelOk);
    std::printf("| the same, parallel 1 | %.2f s (%d of 600 ok), speed-up %.2f |\n", serial, serialOk,
                serial / parallel);
    // Missed goals and failed persons show in the tables only; the exit status does not depend on
    // them.
    return 0;
}
