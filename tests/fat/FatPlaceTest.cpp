// Where deleted files really lay: what `ScanOptions::findPlaces` adds.

#include "engine/content/ContentReader.h"
#include "engine/content/MemorySource.h"
#include "tests/fat/FatScan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

using testing::UnorderedElementsAre;

namespace kova::test {
namespace {

using Reason = ExtractReport::Reason;

constexpr bool kDeleted = true;

std::string contentOf(char kind, std::size_t bytes) {
    std::string content = "\x89PNG\r\n\x1a\n";
    content += std::string("\0\0\0\rIHDR", 8);
    while (content.size() < bytes)
        content += kind + std::to_string(content.size());
    content.resize(bytes);
    return content;
}

FatScan scanned(FatBuilder& builder) {
    return FatScan(builder.bytes(), ScanOptions::today());
}

/// Clears the high half of every deleted first cluster, as Windows does.
void clearHighWords(FatBuilder& builder) {
    auto& bytes = builder.bytes();
    for (std::size_t at = builder.offsetOf(2); at + 32 <= bytes.size(); at += 32) {
        if (bytes[at] == FatDirectoryEntry::kDeletedMark && bytes[at + 11] != 0x0F)
            storeLe<uint16>(&bytes[at + 20], 0);
    }
}

TEST(FatPlace, FindsLostHighWordsAgain) {
    FatBuilder builder({.type = FatType::Fat32, .clusters = 210'000});
    builder.allocate(131'100); // Others' files, up to the third value of the high word.
    for (uint32 cluster = 30; cluster < 60'000; ++cluster)
        builder.setFat(cluster, 0);
    const uint32 folder = builder.addDirectory(0, named("Photos", kDeleted));
    std::vector<std::string> contents;
    for (char kind = 'a'; kind < 'f'; ++kind) {
        contents.push_back(contentOf(kind, 1500));
        builder.addFile(folder, named(std::string(1, kind) + ".png", kDeleted), contents.back());
    }
    clearHighWords(builder);
    FatScan scan = scanned(builder);
    for (std::size_t i = 0; i < contents.size(); ++i) {
        const ZFileTreeNode& node =
            scan.named(std::wstring(1, static_cast<wchar_t>(L'a' + i)) + L".png");
        EXPECT_EQ(scan.extract(node), contents[i]);
        EXPECT_EQ(scan.volume.assess(node).kind, FileState::Kind::Whole);
        EXPECT_EQ(scan.tree.find(node.parentId)->name, L"Photos");
    }
}

TEST(FatPlace, LosesNoEntryToAnother) {
    FatBuilder builder;
    const uint32 first = builder.addFile(0, named("old", kDeleted), "older");
    FatEntry newer = named("new", kDeleted);
    newer.cluster = first;
    newer.size = 5;
    newer.creationDate = fatDate(2021, 1, 1);
    builder.add(0, newer);
    builder.addFile(0, named("empty", kDeleted), "");
    builder.addFile(0, named("empty too", kDeleted), "");
    FatEntry dotted = named(".bashrc", kDeleted);
    dotted.name = "BASHRC~1";
    builder.addFile(0, dotted, "dot");
    FatEntry high = newer; // What stands in the high half means something on FAT32 only.
    high.name = "HIGH";
    high.longName = u"high";
    high.cluster |= 0x30000;
    builder.add(0, high);
    for (const uint32 cluster : {0U, 1U}) {
        FatEntry nowhere = named("nowhere" + std::to_string(cluster), kDeleted);
        nowhere.cluster = cluster;
        nowhere.size = 3000;
        builder.add(0, nowhere);
    }
    FatScan scan = scanned(builder);
    EXPECT_THAT(scan.paths(), UnorderedElementsAre("old", "new", "high", "empty", "empty too",
                                                   ".bashrc", "nowhere0", "nowhere1"));
    EXPECT_EQ(scan.extract(scan.named(L"high")), "older");
    EXPECT_EQ(scan.extract(scan.named(L".bashrc")), "dot");
    EXPECT_EQ(scan.volume.assess(scan.named(L"old")).kind, FileState::Kind::Uncertain);
    EXPECT_EQ(scan.volume.assess(scan.named(L"new")).kind, FileState::Kind::Whole);
    for (const wchar_t* name : {L"nowhere0", L"nowhere1"}) {
        EXPECT_EQ(scan.extract(scan.named(name)), "");
        EXPECT_EQ(scan.volume.extractReport().reason, Reason::PlaceUnknown);
    }
}

TEST(FatPlace, WhatWasRenamedIsNotDeleted) {
    FatBuilder builder;
    FatEntry before = named("before", kDeleted);
    before.cluster = builder.addFile(0, named("now"), "content");
    before.size = 7;
    builder.add(0, before);
    before = named("earlier", kDeleted);
    before.cluster = 2;
    before.size = 7;
    before.creationDate = fatDate(2019, 1, 1);
    builder.add(0, before);
    FatScan scan = scanned(builder);
    EXPECT_THAT(scan.paths(), UnorderedElementsAre("earlier"));
    EXPECT_EQ(scan.volume.assess(scan.named(L"earlier")).kind, FileState::Kind::Overwritten);
    EXPECT_EQ(scan.extract(scan.named(L"earlier")), "");
    EXPECT_EQ(scan.volume.extractReport().reason, Reason::Overwritten);
}

TEST(FatPlace, AnImageCutShort) {
    FatBuilder builder({.sectorsPerCluster = 4});
    const std::string content = contentOf('c', std::size_t{3} * builder.clusterBytes());
    const uint32 cut = builder.addFile(0, named("cut", kDeleted), content);
    builder.addFile(0, named("beyond", kDeleted), "beyond");
    const std::size_t held = builder.clusterBytes() + 700;
    builder.bytes().resize(builder.offsetOf(cut) + held);
    FatScan scan = scanned(builder);
    EXPECT_EQ(scan.volume.notes(), std::vector{VolumeNote::EndsEarly});
    for (const auto& [name, size] : {std::pair{L"cut", held}, {L"beyond", std::size_t{0}}}) {
        const ZFileTreeNode& node = scan.named(name);
        EXPECT_EQ(scan.volume.assess(node).kind, FileState::Kind::Unreadable);
        EXPECT_EQ(scan.extract(node), content.substr(0, size));
        EXPECT_EQ(scan.volume.extractReport().reason, Reason::BeyondDevice);
        EXPECT_EQ(scan.volume.extractReport().unreadableBytes,
                  static_cast<uint64>(node.size) - size);
    }
}

TEST(FatPlace, ReadsTheLastClusterAndSmallVolumesOfFat32) {
    FatBuilder builder({.type = FatType::Fat32, .clusters = 2000});
    EXPECT_THAT(FatScan(builder).paths(), testing::IsEmpty());
    const std::string content = contentOf('l', std::size_t{2} * builder.clusterBytes());
    FatEntry entry = named("last", kDeleted);
    entry.cluster = builder.clusterCount();
    entry.size = static_cast<uint32>(content.size());
    builder.add(0, entry);
    std::copy(content.begin(), content.end(), builder.cluster(entry.cluster).data());
    FatScan scan = scanned(builder);
    EXPECT_EQ(scan.volume.geometry().type, FatType::Fat32);
    EXPECT_EQ(scan.extract(scan.named(L"last")), content);
}

/// A drive that fails is asked no sector twice, however often it is come by.
TEST(FatPlace, AsksForNoBadSectorTwice) {
    FatBuilder builder;
    const uint32 folder = builder.addDirectory(0, named("folder", kDeleted));
    builder.addFile(folder, named("file", kDeleted), "1");
    TestMedia media(builder.bytes());
    ZFatVolume volume(&media);
    volume.setScanOptions(ScanOptions::today());
    volume.init();
    for (uint32 cluster = folder; cluster < folder + 200; ++cluster)
        media.failSector(builder.offsetOf(cluster) / 512);
    ZFileTree tree;
    volume.scan(&tree);
    EXPECT_EQ(media.mostRefusals(), 1);
}

/// Renaming leaves the old entry behind, deleted; moving does so in another folder.
TEST(FatPlace, AFolderBelongsToItsLiveName) {
    FatBuilder builder;
    const uint32 folder = builder.addDirectory(0, named("now"));
    FatEntry before = named("before", kDeleted);
    before.attributes = FatDirectoryEntry::kDirectory;
    before.cluster = folder;
    before.creationDate = fatDate(2021, 1, 1);
    builder.add(0, before);
    builder.addFile(folder, named("photo", kDeleted), "p");
    EXPECT_THAT(scanned(builder).paths(),
                UnorderedElementsAre("now/ (live)", "now/photo", "before/"));
}

TEST(FatPlace, FindsFoldersThatNoEntryLeadsToAnyMore) {
    FatBuilder builder;
    const uint32 kept = builder.addDirectory(0, named("Kept"));
    const uint32 trip = builder.addDirectory(kept, named("Trip", kDeleted));
    builder.addFile(trip, named("a.txt", kDeleted), "first");
    const uint32 day = builder.addDirectory(trip, named("Day 1", kDeleted));
    builder.addFile(day, named("b.txt", kDeleted), "second");
    // Its entries stand behind those for the folder itself and the one above.
    for (std::size_t at = 2; at < 4; ++at) {
        const auto entry = builder.cluster(kept).subspan(at * 32, 32);
        std::fill(entry.begin(), entry.end(), uint8{0});
        entry[0] = FatDirectoryEntry::kDeletedMark;
    }
    FatScan scan = scanned(builder);
    const std::string folder = "Kept/Folder " + std::to_string(trip);
    EXPECT_THAT(scan.paths(), UnorderedElementsAre("Kept/ (live)", folder + "/", folder + "/a.txt",
                                                   folder + "/Day 1/", folder + "/Day 1/b.txt"));
    EXPECT_EQ(scan.extract(scan.named(L"b.txt")), "second");
}

TEST(FatPlace, FindsWhereDeletedFoldersGoOnBehindAllTheirFiles) {
    FatBuilder builder;
    const uint32 trip = builder.addDirectory(0, named("Trip", kDeleted));
    constexpr char kBehindLast = 'a' + 13; // With the first two entries, all but one of a cluster.
    FatEntry small;
    small.deleted = true;
    for (char name = 'a'; name < kBehindLast; ++name) {
        small.name = {name};
        builder.addFile(trip, small, "x");
    }
    builder.addFile(0, named("others", kDeleted),
                    contentOf('x', std::size_t{3000} * builder.clusterBytes()));
    FatEntry cut = named("CUT.TXT", kDeleted);
    cut.longName = u"in two.txt";
    builder.addFile(trip, cut, "found");
    FatScan scan = scanned(builder);
    EXPECT_THAT(scan.paths(), testing::Contains("Trip/in two.txt"));
    EXPECT_EQ(scan.extract(scan.named(L"in two.txt")), "found");
}

TEST(FatPlace, StepsOverOlderFilesAndNamesWhatYoungerOnesTook) {
    FatBuilder builder;
    const std::string content = contentOf('x', 4 * builder.clusterBytes());
    FatEntry older = named("older");
    older.creationDate = fatDate(2019, 1, 1);
    FatEntry younger = named("younger");
    younger.creationDate = fatDate(2021, 1, 1);
    const uint32 first = builder.addFile(0, named("gone", kDeleted), content);
    const std::string live(builder.clusterBytes(), 'l');
    // The second of its clusters belongs to a live file, and its last pieces lie behind that.
    const auto liveAt = [&](FatEntry entry) {
        FatBuilder volume = builder;
        entry.cluster = first + 1;
        entry.size = builder.clusterBytes();
        volume.add(0, entry);
        volume.setFat(first + 1, volume.endMark());
        return scanned(volume);
    };
    {
        FatScan scan = liveAt(older);
        const auto state = scan.volume.assess(scan.named(L"gone"));
        EXPECT_EQ(state.kind, FileState::Kind::Uncertain);
        EXPECT_EQ(scan.extract(scan.named(L"gone")).substr(builder.clusterBytes(), 512),
                  content.substr(std::size_t{2} * builder.clusterBytes(), 512));
    }
    {
        FatScan scan = liveAt(younger);
        const auto state = scan.volume.assess(scan.named(L"gone"));
        EXPECT_EQ(state.kind, FileState::Kind::Partly);
        EXPECT_EQ(state.taken, 1U);
        EXPECT_EQ(state.clusters, 4U);
    }
}

TEST(FatPlace, DoubtsBothOfTwoThatWereThereAtOnceAndClaimTheSame) {
    for (const int lastWritten : {2019, 2021}) {
        FatBuilder builder;
        FatEntry older = named("older", kDeleted);
        older.creationDate = fatDate(2018, 1, 1);
        older.writeDate = fatDate(lastWritten, 1, 1);
        const uint32 bytes = 3 * builder.clusterBytes();
        FatEntry younger = named("younger", kDeleted);
        younger.cluster = builder.addFile(0, older, contentOf('x', bytes)) + 1;
        younger.size = bytes;
        builder.add(0, younger);
        FatScan scan = scanned(builder);
        EXPECT_EQ(scan.volume.assess(scan.named(L"older")).kind, FileState::Kind::Uncertain);
        EXPECT_EQ(scan.volume.assess(scan.named(L"younger")).kind,
                  lastWritten == 2019 ? FileState::Kind::Whole : FileState::Kind::Uncertain);
    }
}

TEST(FatPlace, DoubtsWhatLiesOverAnOlderFileAndCannotBeProven) {
    for (const bool isPicture : {false, true}) {
        FatBuilder builder;
        FatEntry older = named("older", kDeleted);
        older.creationDate = older.writeDate = fatDate(2018, 1, 1);
        older.size = 1;
        const std::string name = isPicture ? "new.png" : "new.txt";
        const std::size_t bytes = std::size_t{3} * builder.clusterBytes();
        older.cluster = builder.addFile(0, named(name, kDeleted), contentOf('x', bytes)) + 1;
        builder.add(0, older);
        FatScan scan = scanned(builder);
        EXPECT_EQ(scan.volume.assess(scan.named({name.begin(), name.end()})).kind,
                  isPicture ? FileState::Kind::Whole : FileState::Kind::Uncertain);
    }
}

/// A whole PNG, as far as its chunks and their checksums tell.
std::string pngOf(char kind, std::size_t bytes) {
    std::string png = "\x89PNG\r\n\x1a\n";
    const auto add = [&png](const std::string& type, const std::string& data) {
        const std::string summed = type + data;
        MemorySource source({reinterpret_cast<const uint8*>(summed.data()), summed.size()});
        const uint32 crc = ContentReader(source).crc32(0, summed.size());
        for (const uint32 number : {static_cast<uint32>(data.size()), crc}) {
            for (int shift = 24; shift >= 0; shift -= 8)
                png += static_cast<char>(number >> shift);
            if (number != crc)
                png += summed;
        }
    };
    add("IHDR", std::string(13, '\1'));
    add("IDAT", std::string(bytes - png.size() - 24, kind));
    add("IEND", "");
    return png;
}

/// A file in pieces between others, of which nothing is live any more.
TEST(FatPlace, ContentTellsWhereAFileGoesOnBetweenOtherDeletedOnes) {
    FatBuilder builder;
    const uint32 cluster = builder.clusterBytes();
    const uint32 first = builder.allocate(16);
    for (uint32 i = 0; i < 16; ++i)
        builder.setFat(first + i, 0);
    const auto add = [&](const std::string& name, int year, const std::string& content,
                         const std::vector<uint32>& clusters) {
        FatEntry entry = named(name, kDeleted);
        entry.creationDate = fatDate(year, 1, 1);
        entry.cluster = first + clusters.front();
        entry.size = static_cast<uint32>(content.size());
        builder.add(0, entry);
        for (std::size_t i = 0; i < clusters.size(); ++i)
            std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(i * cluster), cluster,
                        builder.cluster(first + clusters[i]).begin());
    };
    const std::string between = pngOf('b', std::size_t{3} * cluster);
    const std::string inside = pngOf('i', cluster);
    const std::string unknown(std::size_t{2} * cluster, 'u');
    const std::string pieces = pngOf('p', std::size_t{6} * cluster);
    add("gone.png", 2018, pngOf('g', cluster), {6});
    add("gone too.dat", 2018, std::string(cluster, 'g'), {7});
    add("inside.png", 2019, inside, {3});
    add("between.png", 2020, between, {2, 4, 5}); // It steps over the older one itself.
    add("unknown.dat", 2020, unknown, {9, 10});   // Its content tells nothing of it.
    // What promises nothing steps over what is still there, too.
    const std::string unchecked(std::size_t{2} * cluster, 'v');
    add("there.png", 2020, pngOf('t', std::size_t{2} * cluster), {13, 14});
    add("unchecked.dat", 2021, unchecked, {12, 15});
    add("pieces.png", 2021, pieces, {0, 1, 6, 7, 8, 11});
    FatScan scan = scanned(builder);
    EXPECT_EQ(scan.extract(scan.named(L"pieces.png")), pieces);
    EXPECT_EQ(scan.volume.extractReport().reason, ExtractReport::Reason::None);
    EXPECT_EQ(scan.volume.placeOf(scan.named(L"pieces.png")).size(), 3U);
    EXPECT_EQ(scan.extract(scan.named(L"between.png")), between);
    EXPECT_EQ(scan.extract(scan.named(L"unchecked.dat")), unchecked);
    EXPECT_EQ(scan.extract(scan.named(L"inside.png")), inside);
    ZMemoryStream out;
    EXPECT_FALSE(scan.volume.extract(scan.named(L"gone.png"), &out));
    EXPECT_EQ(scan.volume.extractReport().reason, ExtractReport::Reason::NotAllItsOwn);
}

/// The number of clusters alone decides which width the entries have.
TEST(FatPlace, TellsTheTypesApartToTheCluster) {
    const auto typeOf = [](uint32 clusters) {
        format::BiosParameterBlock block;
        block.bytesPerSector = 512;
        block.sectorsPerCluster = 1;
        block.reservedSectors = 1;
        block.fatCount = 2;
        block.rootEntries = 512;
        block.fatSectors16 = 256;
        block.totalSectors32 = 1 + 2 * 256 + 32 + clusters;
        return FatGeometry::derive(block, 0, true).type;
    };
    EXPECT_EQ(typeOf(4084), FatType::Fat12);
    EXPECT_EQ(typeOf(4085), FatType::Fat16);
    EXPECT_EQ(typeOf(65524), FatType::Fat16);
    EXPECT_EQ(typeOf(65525), FatType::Fat32);
}

TEST(FatPlace, TellsByContentWhatIsErasedOfAnotherKindOrBroken) {
    using Kind = FileState::Kind;
    FatBuilder builder;
    const std::string zeros(20'000, '\0');
    std::string wideText; // UTF-16 without a mark.
    std::string any;
    for (uint32 state = 1; any.size() < 9'000; state = state * 1664525 + 1013904223) {
        wideText += {'x', '\0'};
        any += static_cast<char>(state >> 24);
    }

    const struct {
        std::string name;
        std::string content;
        Kind kind;
    } files[] = {
        {"zeros.jpg", zeros, Kind::Erased},
        {"zeros", zeros, Kind::Erased},
        {"tail.jpg", zeros + "end", Kind::NotWhatItsNameSays},
        {"tail", zeros + "end", Kind::Whole},
        {"text.jpg", std::string(9'000, 'x'), Kind::NotWhatItsNameSays},
        {"text.txt", std::string(9'000, 'x'), Kind::Whole},
        {"wide.txt", wideText, Kind::Whole},
        {"any.txt", any, Kind::NotWhatItsNameSays},
        {"text.key", "-----BEGIN PRIVATE KEY-----\n", Kind::Whole},
        {"any.xls", any, Kind::Whole},
        {"head.pdf", "%PDF-1.4\n" + zeros, Kind::Inconsistent},
        {"middle.txt", std::string(9'000, 'x') + "\1" + std::string(9'000, 'x'),
         Kind::Inconsistent},
    };

    for (const auto& [name, content, kind] : files)
        builder.addFile(0, named(name, kDeleted), content);
    FatScan scan = scanned(builder);
    for (const auto& [name, content, kind] : files) {
        const ZFileTreeNode& node = scan.named(std::wstring(name.begin(), name.end()));
        EXPECT_EQ(scan.volume.assessContent(node).kind,
                  kind == Kind::Inconsistent ? Kind::Whole : kind)
            << name;
        EXPECT_EQ(scan.volume.assessWholeContent(node).kind, kind) << name;
        EXPECT_EQ(scan.volume.assess(node).kind, Kind::Whole) << name;
    }
    for (uint64 sector = 0; sector < scan.media.sizeBytes() / 512; ++sector)
        scan.media.failSector(sector);
    EXPECT_EQ(scan.volume.assessContent(scan.named(L"zeros")).kind, Kind::Whole)
        << "zeros in the place of what cannot be read";
}

TEST(FatPlace, LooksAtNoReservedBits) {
    FatBuilder builder({.type = FatType::Fat32});
    const uint32 cluster = builder.addFile(0, named("gone", kDeleted), "free");
    builder.setFat(cluster, 0xF0000000);
    FatScan scan = scanned(builder);
    EXPECT_EQ(scan.volume.assess(scan.named(L"gone")).kind, FileState::Kind::Whole);
    EXPECT_EQ(scan.extract(scan.named(L"gone")), "free");
}

TEST(FatPlace, ReadsTheSecondTableWhereTheFirstIsOfNoUse) {
    enum class Fault { FirstWiped, FirstUnreadable, BothWiped };
    for (const Fault fault : {Fault::FirstWiped, Fault::FirstUnreadable, Fault::BothWiped}) {
        FatBuilder builder({.type = FatType::Fat32});
        const uint32 live = builder.addFile(0, named("live"), "1");
        builder.addFile(0, named("gone", kDeleted), "2");
        auto& bytes = builder.bytes();
        const std::size_t first = std::size_t{loadLe<uint16>(&bytes[14])} * 512;
        const std::size_t fatBytes = std::size_t{loadLe<uint32>(&bytes[36])} * 512;
        const auto second = bytes.begin() + static_cast<std::ptrdiff_t>(first + fatBytes);
        std::copy_n(second - static_cast<std::ptrdiff_t>(fatBytes), fatBytes, second);
        if (fault != Fault::FirstUnreadable)
            std::fill(second - static_cast<std::ptrdiff_t>(fatBytes), second, uint8{0});
        if (fault == Fault::BothWiped)
            std::fill_n(second, fatBytes, uint8{0});
        TestMedia media(bytes);
        if (fault == Fault::FirstUnreadable)
            media.failSector(first / 512 + 1);
        ZFatVolume volume(&media);
        volume.setScanOptions(ScanOptions::today());
        volume.init();
        EXPECT_EQ(volume.notes(), std::vector{fault == Fault::BothWiped ? VolumeNote::NoFat
                                                                        : VolumeNote::SecondFat});
        ZFileTree tree;
        volume.scan(&tree);
        // By a table that is wiped nothing tells what is live.
        EXPECT_EQ(tree.childIds(0).size(), fault == Fault::BothWiped ? 2U : 1U);
        EXPECT_EQ(volume.isInUse(live - 2), fault != Fault::BothWiped);
    }
}

} // namespace
} // namespace kova::test
