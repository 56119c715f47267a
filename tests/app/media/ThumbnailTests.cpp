/*
 * Exercises the path from a media file to a picture on screen, using real files in temporary
 * folders. A view asks the loader, which answers from the cache or queues a job; the job decodes
 * the picture or runs a desktop thumbnailer, and its result goes into the cache for later
 * requests. Shell scripts stand in for desktop thumbnailers, so a test can decide what they write,
 * how long they take and when they finish. Larger previews take a separate route that decodes at
 * the shown size. Tests wait for the loader to be idle, or for a status to change, before they
 * look at background results.
 */
#include "QmlTestSupport.h"
#include "fixture/BackupFixture.h"
#include "media/DesktopThumbnailers.h"
#include "media/HeifImage.h"
#include "media/PreviewImage.h"
#include "media/ThumbnailCache.h"
#include "media/ThumbnailImage.h"
#include "media/ThumbnailLoader.h"
#include "media/ThumbnailMaker.h"
#include "support/TempDir.h"

#include <QImageWriter>
#include <QProcess>
#include <QQuickItem>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

using namespace brimvale;
using dunmere::MediaType;
using dunmere::test::TempDir;
using dunmere::test::writeFile;

namespace {

QString qpath(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}

// RGB32 has no alpha channel, which the transparency test relies on for its opaque picture.
QImage solid(int w, int h, QColor colour = Qt::red) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Returns void because ASSERT_TRUE needs that. A failed write marks the test as failed but leaves
// only this helper, so the caller carries on.
void saveImage(const QImage& image, const std::filesystem::path& file, const char* format,
               QImageIOHandler::Transformations transform = QImageIOHandler::TransformationNone) {
    std::filesystem::create_directories(file.parent_path());
    QImageWriter writer(qpath(file), format);
    // The pixels are written as they are; the transformation is stored beside them as an
    // instruction for readers.
    writer.setTransformation(transform);
    ASSERT_TRUE(writer.write(image)) << writer.errorString().toStdString();
}

// A ".thumbnailer" file in `folder` for video/mp4 whose command is `script` (a #!/bin/sh body).
void installThumbnailer(const TempDir& dir, const std::string& name, const std::string& script,
                        const std::string& mime = "video/mp4") {
    const auto program = dir / "bin" / name;
    writeFile(program, "#!/bin/sh\n" + script);
    // The script is started as a program, so it needs the execute bit.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // The order of the Exec arguments is a contract with the scripts: $2 is the size, $4 the input
    // path, $6 the output path and $8 the input as a URL. Moving an option here would make the
    // scripts that copy to "$6" write to the wrong place.
    writeFile(dir / "thumbnailers" / (name + ".thumbnailer"),
              "[Thumbnailer Entry]\nTryExec=" + program.string() + "\nExec=" + program.string() +
                  " -s %s -i %i -o \"%o\" -u %u\nMimeType=" + mime + ";\n");
}

} // namespace

TEST(ThumbnailCache, KeysByPathAndHoldsBothLimits) {
    // The cost limit is far above four 10 × 10 pictures, 400 bytes each, so the count alone forces
    // entries out.
    ThumbnailCache byCount(3, 1'000'000);
    for (int i = 0; i < 4; ++i)
        byCount.store(solid(10, 10), QStringLiteral("/a/%1.jpg").arg(i));
    EXPECT_EQ(byCount.count(), 3u);
    EXPECT_FALSE(byCount.find(QStringLiteral("/a/0.jpg"))); // least recently used went first
    ASSERT_TRUE(byCount.find(QStringLiteral("/a/1.jpg")));  // now the most recently used
    // The lookup of 1 moved it ahead of 2 and 3, so this store pushes out 2. If find did not count
    // as a use, 1 would go instead.
    byCount.store(solid(10, 10), QStringLiteral("/a/4.jpg"));
    EXPECT_TRUE(byCount.find(QStringLiteral("/a/1.jpg")));
    EXPECT_FALSE(byCount.find(QStringLiteral("/a/2.jpg")));

    // Cost is width × height × 4; a replaced entry gives its cost back; one too large is not kept.
    ThumbnailCache byCost(100, 320 * 320 * 4 * 2);
    // One 320 × 320 picture costs 409,600, so byCost has room for exactly two.
    EXPECT_EQ(ThumbnailCache::costOf(solid(320, 320)), 409'600);
    byCost.store(solid(320, 320), QStringLiteral("/p/a"));
    // Same key, new picture: had the old cost stayed, the total would be 819,200 and the next
    // store would already push something out.
    byCost.store(solid(320, 320, Qt::blue), QStringLiteral("/p/a"));
    EXPECT_EQ(byCost.totalCost(), 409'600);
    byCost.store(solid(320, 320), QStringLiteral("/p/b"));
    // A third picture would bring the total to 1,228,800, over the limit of 819,200, so the oldest
    // entry, a, leaves.
    byCost.store(solid(320, 320), QStringLiteral("/p/c"));
    EXPECT_EQ(byCost.count(), 2u);
    EXPECT_FALSE(byCost.find(QStringLiteral("/p/a")));
    // This costs 4,000,000, more than the whole budget, so clearing out the other entries could
    // not make room for it.
    byCost.store(solid(1000, 1000), QStringLiteral("/p/huge"));
    EXPECT_FALSE(byCost.find(QStringLiteral("/p/huge")));
    EXPECT_EQ(ThumbnailCache::kCountLimit, 1500u);
    // 200 × 1024 × 1024 bytes. Full 320 × 320 thumbnails reach this after 512 entries; the count
    // limit comes into play with smaller ones.
    EXPECT_EQ(ThumbnailCache::kCostLimit, 209'715'200);
}

TEST(ThumbnailMaker, DecodesUprightAndAtMost320Pixels) {
    TempDir dir;
    // Stored landscape, tagged to be shown turned a quarter: it comes out portrait.
    saveImage(solid(800, 400), dir / "turned.jpg", "jpeg", QImageIOHandler::TransformationRotate90);
    saveImage(solid(1000, 500), dir / "wide.png", "png");
    saveImage(solid(100, 60), dir / "small.png", "png");
    saveImage(solid(640, 640), dir / "sticker.webp", "webp");
    writeFile(dir / "broken.jpg", "not a picture");

    const auto turned = ThumbnailMaker::decodeImage(qpath(dir / "turned.jpg"));
    ASSERT_TRUE(turned);
    // The turn makes 800 × 400 into 400 × 800, and scaling the long side to 320 then gives 160 ×
    // 320. Without the turn it would be 320 × 160.
    EXPECT_EQ(turned->size(), QSize(160, 320));
    EXPECT_EQ(ThumbnailMaker::decodeImage(qpath(dir / "wide.png"))->size(), QSize(320, 160));
    EXPECT_EQ(ThumbnailMaker::decodeImage(qpath(dir / "small.png"))->size(),
              QSize(100, 60)); // never enlarged
    EXPECT_EQ(ThumbnailMaker::decodeImage(qpath(dir / "sticker.webp"))->size(), QSize(320, 320));
    // Unreadable content and a missing file both come back as an empty result, which is what lets
    // makeThumbnail try something else.
    EXPECT_FALSE(ThumbnailMaker::decodeImage(qpath(dir / "broken.jpg")));
    EXPECT_FALSE(ThumbnailMaker::decodeImage(qpath(dir / "missing.jpg")));
}

// The fixture's sample media are real: its pictures decode here whatever filler follows them, and its
// videos give the desktop's video thumbnailer a frame, so the demo and the screenshots show thumbnails.
TEST(ThumbnailMaker, TheFixturesSampleMediaHaveThumbnails) {
    TempDir dir;
    const std::vector<std::pair<std::string, MediaType>> samples{{"jpg", MediaType::photo},
                                                                 {"png", MediaType::photo},
                                                                 {"webp", MediaType::sticker},
                                                                 {"mp4", MediaType::video},
                                                                 {"mov", MediaType::video}};
    const DesktopThumbnailers desktop;
    // find gives null when no installed thumbnailer handles the type. Video samples are then
    // passed over while the picture samples are still checked.
    const bool videoThumbnailer = desktop.find(QStringLiteral("video/mp4")) != nullptr;
    for (const auto& [extension, type] : samples) {
        SCOPED_TRACE(extension);
        const auto file = dir / ("sample." + extension);
        writeFile(file, dunmere::fixture::generatedContent(
                            "Message/Media/a@s.whatsapp.net/1/2/sample." + extension, 40000));
        if (type == MediaType::video && !videoThumbnailer)
            continue; // ffmpegthumbnailer comes with scripts/bootstrap
        const auto image = ThumbnailMaker::makeThumbnail(qpath(file), type, desktop);
        ASSERT_TRUE(image);
        // Pictures are not enlarged, so this also requires the picture samples to be at least 320
        // pixels on their long side.
        EXPECT_EQ(std::max(image->width(), image->height()), 320);
        // A drawn picture, not one flat colour.
        EXPECT_NE(image->pixelColor(2, 2), image->pixelColor(image->width() / 2, image->height() - 3));
        // Asked for before the tile's media type is known.
        EXPECT_TRUE(ThumbnailMaker::makeThumbnail(qpath(file), MediaType::other, desktop));
    }
}

// A phone camera picture (HEIC, made here with libheif's encoder): the preview decodes it at the size it
// is shown, and the desktop's HEIF thumbnailer gives its thumbnail.
TEST(PreviewImage, DecodesHeifPictures) {
    // The result is empty when the program is not on the PATH; the test is then skipped instead of
    // failing on a machine without the tool.
    const QString encoder = QStandardPaths::findExecutable(QStringLiteral("heif-enc"));
    if (encoder.isEmpty())
        GTEST_SKIP() << "heif-enc is not installed (scripts/bootstrap)";
    TempDir dir;
    QImage picture(600, 400, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    // Two different halves show whether the decoder keeps the picture the right way up, which a
    // single colour could not.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 600; ++x)
            picture.setPixelColor(x, y, Qt::yellow);
    saveImage(picture, dir / "camera.png", "png");
    const auto heic = dir / "IMG_0001.HEIC";
    // execute returns the exit code, or a negative number when the program crashes or cannot
    // start, so comparing with 0 covers those cases as well.
    ASSERT_EQ(QProcess::execute(encoder, {QStringLiteral("-q"), QStringLiteral("90"),
                                          qpath(dir / "camera.png"), QStringLiteral("-o"), qpath(heic)}),
              0);

    EXPECT_TRUE(HeifImage::isHeif(qpath(heic)));
    EXPECT_FALSE(HeifImage::isHeif(qpath(dir / "camera.png")));
    // A size of 0 asks for the full picture; 300 below limits the long side, which halves 600 ×
    // 400 to 300 × 200.
    const QImage full = PreviewImage::decode(qpath(heic), 0);
    ASSERT_FALSE(full.isNull());
    EXPECT_EQ(full.size(), QSize(600, 400));
    const QImage shown = PreviewImage::decode(qpath(heic), 300);
    EXPECT_EQ(shown.size(), QSize(300, 200));
    // Yellow on top, blue below, as drawn.
    EXPECT_GT(shown.pixelColor(150, 40).red(), 200);
    // The colours meet at y = 100 in the scaled picture, and both samples lie 60 pixels away from
    // that edge. The encoding is lossy, hence a threshold instead of an exact colour.
    EXPECT_GT(shown.pixelColor(150, 160).blue(), 200);
    // The text carries a HEIF brand name but no picture data; decoding must end in a null image.
    writeFile(dir / "broken.heic", "ftypheic but nothing else");
    EXPECT_TRUE(PreviewImage::decode(qpath(dir / "broken.heic"), 300).isNull());

    const DesktopThumbnailers desktop;
    // A skip here leaves the preview checks above already done; only the thumbnail part depends on
    // this second tool.
    if (!desktop.find(QStringLiteral("image/heif")))
        GTEST_SKIP() << "heif-thumbnailer is not installed (scripts/bootstrap)";
    const auto thumbnail = ThumbnailMaker::makeThumbnail(qpath(heic), MediaType::photo, desktop);
    ASSERT_TRUE(thumbnail);
    // 400 × 320 / 600 is 213.3, rounded to 213.
    EXPECT_EQ(thumbnail->size(), QSize(320, 213));
}

TEST(ThumbnailMaker, PlaceholderSymbols) {
    const std::vector<std::pair<MediaType, QString>> cases{
        {MediaType::photo, "photo"},          {MediaType::video, "video"},
        {MediaType::audio, "waveform"},       {MediaType::document, "doc.text"},
        {MediaType::sticker, "face.smiling"}, {MediaType::other, "doc"},
    };
    for (const auto& [type, symbol] : cases)
        EXPECT_EQ(ThumbnailMaker::placeholderSymbol(type), symbol);
}

TEST(DesktopThumbnailers, ParsesSplitsAndExpandsEntries) {
    // The text sets traps for the parser: a comment, another section with its own Exec that must
    // not win, a quoted placeholder, and a trailing semicolon that must not add an empty type.
    const auto entry = DesktopThumbnailers::parse(
        QStringLiteral("x.thumbnailer"),
        "# comment\n[Other]\nExec=wrong\n[Thumbnailer Entry]\nTryExec=ffmpegthumbnailer\n"
        "Exec=ffmpegthumbnailer -i %i -o \"%o\" -s %s -c 100%%\nMimeType=video/mp4;video/webm;\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->tryExec, QStringLiteral("ffmpegthumbnailer"));
    EXPECT_EQ(entry->mimeTypes, (QStringList{"video/mp4", "video/webm"}));
    // Placeholders fill whole arguments: a path with spaces or quotes stays one argument, no shell.
    const QStringList args = DesktopThumbnailers::expand(entry->exec, QStringLiteral("/m/a b\";rm x.mp4"),
                                                         QStringLiteral("/t/o.png"), 320);
    EXPECT_EQ(args, (QStringList{"ffmpegthumbnailer", "-i", "/m/a b\";rm x.mp4", "-o", "/t/o.png", "-s",
                                 "320", "-c", "100%"}));
    // %u becomes a file URL, so the space is percent-encoded, whereas %i passes the plain path.
    EXPECT_EQ(DesktopThumbnailers::expand({QStringLiteral("%u")}, QStringLiteral("/m/a b.mp4"), {}, 1),
              QStringList{QStringLiteral("file:///m/a%20b.mp4")});
    EXPECT_FALSE(
        DesktopThumbnailers::parse(QStringLiteral("y"), "[Thumbnailer Entry]\nExec=x\n")); // no types
}

TEST(DesktopThumbnailers, RunsTheMatchingOneUnderItsLimitAndCleansUp) {
    TempDir dir;
    saveImage(solid(640, 360, Qt::green), dir / "frame.png", "png");
    writeFile(dir / "media/clip.mp4", "fake video");
    writeFile(dir / "media/hang.webm", "fake video");
    writeFile(dir / "media/empty.mkv", "fake video");
    writeFile(dir / "media/note.opus", "fake audio");
    // Logs its arguments and the output folder's mode, then writes the frame where it was told.
    installThumbnailer(dir, "good",
                       "echo \"$@\" > " + (dir / "args").string() + "\nstat -c %a \"$(dirname \"$6\")\" > " +
                           (dir / "mode").string() + "\ncp " + (dir / "frame.png").string() + " \"$6\"\n");
    // The script sleeps for 30 seconds, far past the one-second limit given below, so a result can
    // only come from stopping it.
    installThumbnailer(dir, "hang", "sleep 30\n", "video/webm");
    installThumbnailer(dir, "silent", "exit 0\n", "video/x-matroska");

    const DesktopThumbnailers thumbnailers({dir / "thumbnailers"}, std::chrono::seconds(1));
    EXPECT_EQ(thumbnailers.entries().size(), 3u);
    const auto image = thumbnailers.makeThumbnail(qpath(dir / "media/clip.mp4"), 320);
    ASSERT_TRUE(image);
    // The script ignores the requested size and copies a 640 × 360 frame, so the reduction to 320
    // × 180 happens after the thumbnailer has finished.
    EXPECT_EQ(image->size(), QSize(320, 180));
    // Only the owner may enter the output folder, so other users of the machine cannot read the
    // thumbnail while it is being written.
    EXPECT_EQ(dunmere::test::readFile(dir / "mode"), "700\n");
    const std::string args = dunmere::test::readFile(dir / "args");
    EXPECT_NE(args.find("-s 320 -i " + (dir / "media/clip.mp4").string()), std::string::npos) << args;
    // The private output folder is gone afterwards.
    const auto outFolder = std::filesystem::path(args.substr(args.find(" -o ") + 4)).parent_path();
    EXPECT_FALSE(std::filesystem::exists(outFolder));

    EXPECT_FALSE(thumbnailers.makeThumbnail(qpath(dir / "media/hang.webm"), 320)); // stopped at its limit
    EXPECT_FALSE(thumbnailers.makeThumbnail(qpath(dir / "media/empty.mkv"), 320)); // wrote nothing
    EXPECT_FALSE(thumbnailers.makeThumbnail(qpath(dir / "media/note.opus"), 320)); // no thumbnailer at all

    // A photo the decoder cannot read falls back to the thumbnailers; a video goes straight there.
    writeFile(dir / "media/odd.jpg", "not decodable");
    installThumbnailer(dir, "jpeg", "cp " + (dir / "frame.png").string() + " \"$6\"\n", "image/jpeg");
    // A second object is built once the JPEG entry is on disk, so that its folder scan can include
    // it; the scripts installed earlier are still there.
    const DesktopThumbnailers withJpeg({dir / "thumbnailers"}, std::chrono::seconds(1));
    EXPECT_TRUE(ThumbnailMaker::makeThumbnail(qpath(dir / "media/odd.jpg"), MediaType::photo, withJpeg));
    EXPECT_TRUE(ThumbnailMaker::makeThumbnail(qpath(dir / "media/clip.mp4"), MediaType::video, withJpeg));
    EXPECT_FALSE(ThumbnailMaker::makeThumbnail(qpath(dir / "media/note.opus"), MediaType::audio, withJpeg));
}

TEST(ThumbnailLoader, SharesOneJobPerFileAndSkipsWorkNobodyWants) {
    TempDir dir;
    saveImage(solid(640, 360), dir / "a.png", "png");
    saveImage(solid(640, 360), dir / "b.png", "png");
    writeFile(dir / "gate.mp4", "fake video");
    // The first job holds the only thread until the test opens the gate.
    installThumbnailer(dir, "gate",
                       "i=0; while [ ! -e " + (dir / "open").string() +
                           " ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\ncp " +
                           (dir / "a.png").string() + " \"$6\"\n");
    // Declared before the loader, so it is destroyed after it, once no job can store into it.
    ThumbnailCache cache;
    ThumbnailLoader loader(
        cache,
        std::make_shared<DesktopThumbnailers>(std::vector<std::filesystem::path>{dir / "thumbnailers"}), 1);
    const QString gate = qpath(dir / "gate.mp4"), a = qpath(dir / "a.png"), b = qpath(dir / "b.png");
    // An empty result means the picture is not cached yet and a job has been queued; the caller
    // still counts as interested in the file.
    EXPECT_FALSE(loader.request(gate, MediaType::video));
    EXPECT_FALSE(loader.request(a, MediaType::photo));
    EXPECT_FALSE(loader.request(a, MediaType::photo)); // a second view of the same file joins the job
    EXPECT_FALSE(loader.request(b, MediaType::photo));
    // This was the only interest in b, so when the thread reaches its job nobody wants the result
    // and it is dropped without decoding.
    loader.release(b); // scrolled away before its turn
    EXPECT_EQ(loader.interest(a), 2);
    // The gate opens only after the requests and the release are in place. Opened earlier, the
    // thread could reach b before its release and the counts below would depend on timing.
    writeFile(dir / "open", "");
    loader.waitForIdle();
    EXPECT_EQ(loader.jobsStarted(), 2); // gate and a; b was skipped
    EXPECT_EQ(loader.jobsSkipped(), 1);
    EXPECT_TRUE(cache.find(a));
    EXPECT_TRUE(cache.find(gate));
    EXPECT_FALSE(cache.find(b));
    // A cached file is handed over at once, with no job.
    EXPECT_TRUE(loader.request(a, MediaType::photo));
    // The cache hit above must not leave an entry behind that looks like unfinished work.
    EXPECT_FALSE(loader.isPending(a));
}

TEST(ThumbnailLoader, CachedPicturesKeepTheirPixelsAndTransparency) {
    TempDir dir;
    QImage opaque = solid(64, 48, QColor(10, 200, 30));
    QImage clear(64, 48, QImage::Format_ARGB32);
    // Fully transparent, yet with a colour underneath. Storing it with premultiplied alpha would
    // turn that colour to black, and the rgba comparison below would notice.
    clear.fill(QColor(200, 20, 90, 0));
    clear.setPixelColor(5, 5, QColor(200, 20, 90, 255));
    saveImage(opaque, dir / "opaque.png", "png");
    saveImage(clear, dir / "clear.png", "png");
    ThumbnailCache cache;
    // With no thumbnailer folders, a result can come only from the built-in decoder. Both pictures
    // are under 320 pixels, so no scaling alters their pixels.
    ThumbnailLoader loader(cache, std::make_shared<DesktopThumbnailers>(std::vector<std::filesystem::path>{}),
                           2);
    for (const QImage* original : {&opaque, &clear}) {
        const QString path = qpath(dir / (original == &opaque ? "opaque.png" : "clear.png"));
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(loader.request(path, MediaType::sticker));
        loader.waitForIdle();
        const auto cached = cache.find(path);
        ASSERT_TRUE(cached);
        EXPECT_EQ(cached->size(), original->size());
        EXPECT_EQ(cached->hasAlphaChannel(), original == &clear);
        // Fewer bytes a pixel for an opaque picture, never a different picture.
        EXPECT_EQ(ThumbnailCache::costOf(*cached), 64 * 48 * 4);
        // The first pixel, the single opaque one in the clear picture, and the last pixel of 64 ×
        // 48.
        for (const QPoint p : {QPoint(0, 0), QPoint(5, 5), QPoint(63, 47)})
            EXPECT_EQ(cached->pixelColor(p).rgba(), original->pixelColor(p).rgba()) << p.x() << "," << p.y();
    }
}

TEST(ThumbnailImage, AReusedViewNeverShowsTheOtherFilesPicture) {
    TempDir dir;
    saveImage(solid(640, 360), dir / "a.png", "png");
    writeFile(dir / "broken.jpg", "not a picture");
    ThumbnailCache cache;
    ThumbnailLoader loader(cache, std::make_shared<DesktopThumbnailers>(std::vector<std::filesystem::path>{}),
                           2);
    // Views find the loader through this static pointer, so it is set before the QML creates one.
    ThumbnailImage::setLoader(&loader);
    {
        // The inner scope destroys the view and its window before the pointer is cleared and the
        // loader goes away.
        test::QmlFixture qml;
        auto* view = qobject_cast<QQuickItem*>(qml.createFromFile(
            QStringLiteral("qml/media/ThumbnailView.qml"),
            {{"source", qpath(dir / "a.png")}, {"mediaType", "photo"}, {"width", 100}, {"height", 100}}));
        ASSERT_TRUE(view);
        loader.waitForIdle();
        EXPECT_TRUE(view->property("ready").toBool());
        view->setProperty("source", qpath(dir / "broken.jpg"));
        // Checked before the new job can report: changing the source must drop the old picture at
        // once, not when the next result arrives.
        EXPECT_FALSE(view->property("ready").toBool());
        loader.waitForIdle();
        EXPECT_FALSE(view->property("ready").toBool()); // nothing could be made: the placeholder stays
        view->setProperty("source", qpath(dir / "a.png"));
        EXPECT_TRUE(view->property("ready").toBool()); // cache hit, no new job
        // One job for a.png and one for broken.jpg; a failed attempt counts as started, and the
        // return to a.png adds none.
        EXPECT_EQ(loader.jobsStarted(), 2);
        // Hidden views give their file up.
        view->setVisible(false);
        // A hidden view that kept its interest would make the loader work for files nobody can
        // see.
        EXPECT_EQ(loader.interest(qpath(dir / "a.png")), 0);
        EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join('\n').toStdString();
    }
    // The loader is a local variable, so the static pointer must not outlast it into later tests.
    ThumbnailImage::setLoader(nullptr);
}

TEST(PreviewImage, DecodesOncePerFileOffTheMainThreadAtTheShownSize) {
    TempDir dir;
    saveImage(solid(2400, 1200), dir / "big.png", "png");
    saveImage(solid(300, 300), dir / "other.png", "png");
    writeFile(dir / "broken.jpg", "no picture");
    test::QmlFixture qml;
    auto* picture = qobject_cast<PreviewImage*>(
        qml.createFromText("import Brimvale\nPreviewImage { width: 400; height: 280 }", {}));
    ASSERT_TRUE(picture);
    qml.window.show();
    picture->setSource(qpath(dir / "big.png"));
    EXPECT_EQ(picture->status(), PreviewImage::Status::Loading); // the decode runs elsewhere
    // Keeps the event loop running until the status matches or a timeout passes; the finished
    // decode could not reach the item without it.
    QTRY_COMPARE(picture->status(), PreviewImage::Status::Ready);
    // The width is the tighter limit: 400 / 2400 is one sixth, against 280 / 1200, so the picture
    // becomes 400 × 200.
    EXPECT_EQ(picture->image().size(), QSize(400, 200)); // decoded at the size it is shown, not 2400 wide
    // Redraws and a smaller size reuse the decoded picture.
    picture->update();
    picture->setSize(QSizeF(300, 200));
    // Gives a wrongly triggered second decode the chance to start before the counter is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(picture->decodes(), 1);
    picture->setSource(qpath(dir / "broken.jpg"));
    QTRY_COMPARE(picture->status(), PreviewImage::Status::Failed);
    picture->setSource(qpath(dir / "other.png"));
    QTRY_COMPARE(picture->status(), PreviewImage::Status::Ready);
    // One decode for each of the three sources; the failed one counts and does not stop the next
    // source from loading.
    EXPECT_EQ(picture->decodes(), 3);
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join('\n').toStdString();
}
