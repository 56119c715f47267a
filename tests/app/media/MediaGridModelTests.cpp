/*
 * Checks how a flat list of media items becomes the rows of a month-by-month grid. Small helpers
 * build items with fixed dates, and the tests feed them to a MediaGridModel through setItems and
 * setWidth, then read the rows back through its roles. A month gives one header row followed by
 * tile rows holding as many tiles as the width allows, so a new width lays the same items out
 * again. Signal spies tell a growing list, which must keep the existing rows, from a different
 * list, which resets the model.
 */
#include "media/MediaGridModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace brimvale;
using dunmere::ArchivedMediaItem;
using dunmere::MediaType;

namespace {

// Noon UTC on a day, so the month is the same in every time zone a test machine may have.
dunmere::Timestamp day(int y, int m, int d) {
    // tm counts years from 1900 and months from 0, so day(2024, 3, 9) stores 124 and 2. timegm
    // reads the fields as UTC, where mktime would apply the machine's own zone.
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_hour = 12;
    return dunmere::timestampFromSeconds(static_cast<double>(timegm(&tm)));
}

// The default import date lies in 2026, later than the media dates used here, so a model that
// grouped by import date despite a media date would show a 2026 month and fail.
ArchivedMediaItem item(std::int64_t id, std::optional<dunmere::Timestamp> mediaDate,
                       dunmere::Timestamp importDate = day(2026, 1, 1), MediaType type = MediaType::photo) {
    ArchivedMediaItem i;
    i.id = id;
    i.archiveRelPath = "People/Al/2024/" + std::to_string(id) + ".jpg";
    i.mediaType = type;
    i.mediaDate = mediaDate;
    i.importDate = importDate;
    return i;
}

// Ids run upwards from firstId, so a second page can carry on without repeating an id: 7 items
// from 1, then 6 from 8.
std::vector<ArchivedMediaItem> items(int count, dunmere::Timestamp date, std::int64_t firstId = 1) {
    std::vector<ArchivedMediaItem> out;
    for (int i = 0; i < count; ++i)
        out.push_back(item(firstId + i, date));
    return out;
}

// Reduces a layout to one number a row, so a whole grid is compared at once: {0, 5, 2} is a
// header, a full row of five and a rest of two.
std::vector<int> tilesPerRow(const MediaGridModel& model) {
    std::vector<int> out;
    for (int r = 0; r < model.rowCount(); ++r)
        out.push_back(static_cast<int>(model.index(r).data(MediaGridModel::TilesRole).toList().size()));
    // 0 stands for a month's header row.
    return out;
}

} // namespace

TEST(MediaGridModel, ColumnsFillTheWidthBetween150And210) {
    // The numbers fit a gap of 10 between tiles, rounded down: 310 gives (310 - 10) / 2 = 150,
    // just enough for a second column, while 309 stays at one tile capped at 210. A width of 100
    // still gets one column of 150, wider than the view.
    const std::vector<std::tuple<qreal, int, qreal>> cases{
        {100, 1, 150}, {150, 1, 150}, {309, 1, 210},   {310, 2, 150},
        {430, 2, 210}, {800, 5, 152}, {2000, 12, 157},
    };
    for (const auto& [width, columns, tile] : cases) {
        EXPECT_EQ(MediaGridModel::columnsFor(width), columns) << width;
        EXPECT_EQ(MediaGridModel::tileSizeFor(width, columns), tile) << width;
    }
}

TEST(MediaGridModel, SplitsMonthsNewestFirstIntoRowsForTheWidth) {
    MediaGridModel model;
    // The tester follows the model's signals and aborts the run when they break Qt's model rules,
    // so the row changes below are checked beyond the explicit expectations.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto list = items(7, day(2024, 3, 9), 1);
    // Same day, another year: another month. No media date: the import date's month.
    list.push_back(item(8, day(2023, 3, 9)));
    list.push_back(item(9, std::nullopt, day(2023, 2, 2)));
    model.setItems(list, "/a");
    ASSERT_EQ(model.sections().size(), 3u);
    EXPECT_EQ(model.sections()[0].key, QStringLiteral("2024-03"));
    EXPECT_EQ(model.sections()[1].key, QStringLiteral("2023-03"));
    EXPECT_EQ(model.sections()[2].key, QStringLiteral("2023-02"));
    EXPECT_EQ(model.index(0).data(MediaGridModel::SectionTitleRole).toString(), QStringLiteral("March 2024"));

    model.setWidth(330); // 2 columns
    EXPECT_EQ(tilesPerRow(model), (std::vector<int>{0, 2, 2, 2, 1, 0, 1, 0, 1}));
    model.setWidth(800); // 5 columns
    EXPECT_EQ(tilesPerRow(model), (std::vector<int>{0, 5, 2, 0, 1, 0, 1}));
    EXPECT_EQ(model.index(0).data(MediaGridModel::KindRole).toString(), QStringLiteral("header"));
    // Row 4 is the tile row under the March 2023 header in row 3, so a tile row answers with its
    // own month's title too.
    EXPECT_EQ(model.sectionTitleAt(4), QStringLiteral("March 2023"));
    model.setWidth(100); // 1 column
    // Three headers and nine items at one tile a row.
    EXPECT_EQ(model.rowCount(), 12);

    const QVariantMap tile = model.index(1).data(MediaGridModel::TilesRole).toList().front().toMap();
    EXPECT_EQ(tile.value("path").toString(), QStringLiteral("/a/People/Al/2024/1.jpg"));
    EXPECT_EQ(tile.value("index").toInt(), 0);
}

TEST(MediaGridModel, AnAppendedPageExtendsTheLastRowsOnly) {
    MediaGridModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setWidth(800); // 5 columns
    auto list = items(7, day(2024, 3, 9));
    model.setItems(list, "/a");
    EXPECT_EQ(tilesPerRow(model), (std::vector<int>{0, 5, 2}));
    // The spies start after the first setItems, so its signals stay out of the counts.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    auto more = items(6, day(2024, 3, 1), 8);
    more.push_back(item(20, day(2024, 1, 5)));
    list.insert(list.end(), more.begin(), more.end());
    // The whole list is passed again, not just the new page; the model finds the shared beginning
    // itself. March grows to 13 tiles, 5 + 5 + 3, so row 2 changes and rows 3 to 5 arrive in a
    // single insertion.
    model.setItems(list, "/a");
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(changed.count(), 1); // the old last row took three more tiles
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(tilesPerRow(model), (std::vector<int>{0, 5, 5, 3, 0, 1}));
    // A new list that does not start with the old one starts over.
    model.setItems(items(2, day(2022, 5, 5), 100), "/a");
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(tilesPerRow(model), (std::vector<int>{0, 2}));
}

TEST(MediaGridModel, BadgesAndLabels) {
    auto video = item(1, day(2024, 1, 1), day(2024, 1, 1), MediaType::video);
    video.groupName = "Family";
    auto audio = item(2, day(2024, 1, 1), day(2024, 1, 1), MediaType::audio);
    audio.contactName = "Al";
    audio.groupName = "Family";
    // The three items cover the choice of name: a group alone is used, a contact wins over a
    // group, and with neither the label says unknown chat.
    const auto photo = item(3, day(2024, 1, 1));
    EXPECT_EQ(MediaGridModel::badgeSymbol(MediaType::video), QStringLiteral("play.fill"));
    EXPECT_EQ(MediaGridModel::badgeSymbol(MediaType::audio), QStringLiteral("waveform"));
    EXPECT_EQ(MediaGridModel::badgeSymbol(MediaType::document), QStringLiteral("doc.fill"));
    EXPECT_EQ(MediaGridModel::badgeSymbol(MediaType::photo), QString());
    EXPECT_EQ(MediaGridModel::badgeSymbol(MediaType::sticker), QString());
    EXPECT_EQ(MediaGridModel::accessibleLabel(video), QStringLiteral("Videos from Family"));
    EXPECT_EQ(MediaGridModel::accessibleLabel(audio), QStringLiteral("Audio from Al"));
    EXPECT_EQ(MediaGridModel::accessibleLabel(photo), QStringLiteral("Photos from unknown chat"));
}
