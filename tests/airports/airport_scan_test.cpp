// Scenery lists, the folder walk and the whole add-on airport scan, in a
// fresh program folder with the simulator's data folder beside it.

#include "airport_fixture.hpp"
#include "airports/airport_scan.hpp"
#include "airports/bgl_walk.hpp"
#include "airports/generated_airport.hpp"
#include "airports/scenery_lists.hpp"
#include "bgl_builder.hpp"
#include "foundation/paths.hpp"
#include "foundation/workers.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

namespace fs = std::filesystem;

struct AirportScanTest : airporttest::AirportTest {
    testsupport::ScopedEnv programData{"NORVANE_PROGRAMDATA", (dir / "pd").string()};
    // The install folder's name holds a space, and a relative Local= entry in scenery.cfg is
    // joined onto it, as the first test's expected "Addon Scenery/MyAirport" path shows.
    fs::path install = dir / "P3D v5";

    AirportScanTest()
    {
        // Takes whatever the scan log holds, so lines left by an earlier test cannot satisfy or
        // spoil this test's log checks.
        gf_takeAirportScanLog();
        addonAirportsFound.store(0);
        SIM_INSTALL_PATH.setValue(install.string());
        // A known limit of four workers for the walk tests; the limit tests store their own value
        // before each case.
        maxWorkers.store(4);
        runningWorkers.store(0);
    }
    ~AirportScanTest() override
    {
        // Puts every shared global this suite touches back to its default, so the next test starts
        // from the same state whatever this one changed.
        gf_takeAirportScanLog();
        SIM_INSTALL_PATH.setValue(SIM_INSTALL_PATH.defaultValue());
        exiting.store(false);
        userClosed.store(false);
        tbloAirportCount.store(0);
        orbxAirportsDone.store(true);
        gf_installAirportScanRepaint(nullptr);
        runningWorkers.store(0);
        // hardware_concurrency may return 0, and the max with 1 keeps the worker limit at one or
        // more.
        maxWorkers.store(static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency())));
    }

    // The lists lie below dir/pd, the folder the NORVANE_PROGRAMDATA variable names. For example,
    // listPath("scenery.cfg") gives dir/pd/Lockheed Martin/Prepar3D v5/scenery.cfg.
    fs::path listPath(const std::string& name) const { return dir / "pd" / "Lockheed Martin" / "Prepar3D v5" / name; }
    // Writes ASCII text as UTF-16 little-endian behind the FF FE byte-order mark: each byte
    // becomes one code unit with a zero high byte, so "A" is written as 41 00.
    static void writeUtf16(const fs::path& path, const std::string& ascii)
    {
        std::string bytes = "\xFF\xFE";
        for (const char c : ascii) {
            bytes += c;
            bytes += '\0';
        }
        // In a fresh tree the list folder does not exist yet.
        fs::create_directories(path.parent_path());
        testsupport::writeFile(path, bytes);
    }
    // Builds a BGL image with one airport and two parking positions. The whole scan later logs "2
    // positions" for each generated file because of this.
    static std::vector<std::uint8_t> airportImage(const std::string& ident = "EHAM")
    {
        bgltest::Image image;
        image.airports = {bgltest::Airport{}};
        image.airports[0].ident = ident;
        image.airports[0].parking = {bgltest::Parking{10, 1}, bgltest::Parking{10, 2, 1, 20.0f, 90.0f, 52.31}};
        return image.build();
    }
    static bool logHas(const std::vector<std::string>& log, const std::string& text)
    {
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
};

// Area 1 is relative and active, Area 2 is inactive, and Area 3 has an upper-case key, a
// mixed-case value and Active before Local. Areas 4 and 5 lie below the install's Scenery folder,
// so they count as stock. Only Areas 1 and 3 are expected.
const char* const kSceneryCfg = "[General]\n"
                                "Title=FS9 World Scenery\n"
                                "[Area.001]\n"
                                "Title=Addon Area\n"
                                "Local=Addon Scenery\\MyAirport\n"
                                "Active=TRUE\n"
                                "[Area.002]\n"
                                "Local=D:\\Scenery\\Off\n"
                                "Active=FALSE\n"
                                "[Area.003]\n"
                                "ACTIVE=True\n"
                                "Local=D:\\Scenery\\MyAirport\n"
                                "Layer=3\n"
                                "[Area.004]\n"
                                "Active=TRUE\n"
                                "Local=Scenery\\0101\n"
                                "[Area.005]\n"
                                "Active=TRUE\n"
                                "Local=Scenery\\World\\scenery\n";

TEST_F(AirportScanTest, sceneryCfgGivesActiveLocalFoldersInBothEncodings)
{
    // Each saved form carries a label in how and the bytes to write. The added UTF-16 row has no
    // bytes; the empty bytes mark it, and writeUtf16 writes it.
    std::vector<testsupport::SavedText> files = testsupport::savedAsWindowsToolsSave(kSceneryCfg);
    files.push_back({"UTF-16", {}});
    for (const auto& file : files) {
        SCOPED_TRACE(file.how);
        if (file.bytes.empty())
            writeUtf16(listPath("scenery.cfg"), kSceneryCfg);
        else
            put(fs::relative(listPath("scenery.cfg"), dir.path()).string(), file.bytes);
        // The list starts with "first" to show that the reader appends to the list and does not
        // replace it.
        std::vector<std::string> folders{"first"};
        lf_readSceneryCfg(folders);
        // The relative entry is joined to the install folder with a forward slash, while the
        // absolute D: path is kept exactly as written.
        EXPECT_EQ(folders, (std::vector<std::string>{"first", (this->install / "Addon Scenery/MyAirport").string(),
                                                     "D:\\Scenery\\MyAirport"}));
        // The count in the log covers only the folders this read found, two here, not the entry
        // already in the list.
        EXPECT_NE(log().find("2 scenery add-on paths found"), std::string::npos);
    }
}

// The file as the simulator writes it: every folder the reading found before
// it read the file as INI is still found, in file order.
TEST_F(AirportScanTest, stockLayoutGivesTheActiveAddOnFolders)
{
    std::string cfg = "[General]\nTitle=FS9 World Scenery\nDescription=FS9 Scenery Data\nClean_on_Exit=TRUE\n\n";
    int n = 0;
    // Numbers each area in order and reuses that number as its Layer, so Area.008 gets Layer=8.
    const auto area = [&](const std::string& title, const std::string& local, const std::string& active) {
        ++n;
        cfg += fmt::format("[Area.{:03}]\nTitle={}\nTexture_ID=1\nRemote=\nLocal={}\nLayer={}\nActive={}\n"
                           "Required=FALSE\n\n",
                           n, title, local, n, active);
    };
    // Seven active stock areas, all below the install's Scenery folder, and none of them may
    // appear in the result.
    for (const char* stock : {"Scenery\\World", "Scenery\\BASE", "Scenery\\0101", "Scenery\\NAMC", "Scenery\\Global",
                              "Scenery\\Cities\\Paris", "Scenery\\Props"})
        area("Default", stock, "TRUE");
    // A relative add-on entry. The later Active values TRUE, True and true must all count as on.
    area("Addon Scenery", "Addon Scenery", "TRUE");
    area("ORBX!FTX_AU_SAUS", "C:\\ORBX\\FTX_AU\\FTX_AU_SAUS\\ORBX_AU_SAUS", "TRUE");
    area("Off", "D:\\Scenery\\Off", "FALSE");
    area("Upper", "E:\\P3D Addons\\EHAM", "True");
    area("Lower", "E:\\P3D Addons\\EDDF\\scenery", "true");
    put(fs::relative(listPath("scenery.cfg"), dir.path()).string(), cfg);
    std::vector<std::string> folders;
    lf_readSceneryCfg(folders);
    EXPECT_EQ(folders, (std::vector<std::string>{(install / "Addon Scenery").string(),
                                                 "C:\\ORBX\\FTX_AU\\FTX_AU_SAUS\\ORBX_AU_SAUS",
                                                 "E:\\P3D Addons\\EHAM", "E:\\P3D Addons\\EDDF\\scenery"}));
}

// Words of the old substring reading inside names and values, comments and
// quotes: keys count only whole, a comment is no line at all.
TEST_F(AirportScanTest, sceneryCfgKeysAreWholeAndCommentsAreSkipped)
{
    // Section words inside values, such as Area, World and Layer, must not act as keys. ";" and
    // "//" lines must not switch Area 5 on. Remote must not count as Local, while quotes and
    // spaces around "=" and any key case are accepted. Area 7 is expected to be left out.
    const char* const cfg = "[Area.001]\n"
                            "Title=Bay Area\n"
                            "Local=D:\\Addons\\Bay Area\\KSFO\n"
                            "Active=TRUE\n"
                            "[Area.002]\n"
                            "Local=D:\\Addons\\World Airports\\EGLL\n"
                            "Layer=2\n"
                            "Active=TRUE\n"
                            "[Area.003]\n"
                            "Local=D:\\Addons\\Layer Test\\EDDM\n"
                            "Active=TRUE\n"
                            "[Area.004]\n"
                            ";Local=D:\\Old\n"
                            "Local=D:\\New\n"
                            "Active=TRUE\n"
                            "[Area.005]\n"
                            "Local=D:\\Switched Off\n"
                            "Active=FALSE\n"
                            ";Active=TRUE\n"
                            "// Active=TRUE\n"
                            "[Area.006]\n"
                            "Remote=D:\\Local Copies\\X\n"
                            "LOCAL=\"D:\\Addons\\Quoted\"\n"
                            "aCtIvE = True\n"
                            "[Area.007]\n"
                            "Local=D:\\Addons\\Scenery\\World\\x\n"
                            "Active=TRUE\n";
    put(fs::relative(listPath("scenery.cfg"), dir.path()).string(), cfg);
    std::vector<std::string> folders;
    lf_readSceneryCfg(folders);
    EXPECT_EQ(folders, (std::vector<std::string>{"D:\\Addons\\Bay Area\\KSFO", "D:\\Addons\\World Airports\\EGLL",
                                                 "D:\\Addons\\Layer Test\\EDDM", "D:\\New", "D:\\Addons\\Quoted"}));
}

// Every Path element is taken, a value spread over lines is trimmed, and the empty <Path/> adds
// nothing.
TEST_F(AirportScanTest, addonsXmlTakesEveryPathElement)
{
    writeUtf16(listPath("scenery_add-ons.xml"),
               "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<SimBase.Document Type=\"AddOnXml\">\n"
               "<AddOn.Component><Category>Scenery</Category><Path>D:\\Addons\\Airport</Path></AddOn.Component>\n"
               "<AddOn.Component>\n<Path>\n  D:\\Addons\\Two Lines\n</Path>\n<Path/>\n</AddOn.Component>\n"
               "</SimBase.Document>\n");
    std::vector<std::string> folders;
    lf_readSceneryAddonsXml(folders);
    EXPECT_EQ(folders, (std::vector<std::string>{"D:\\Addons\\Airport", "D:\\Addons\\Two Lines"}));

    // The end tag does not match its start tag, so no folder is taken from the file and one line
    // naming the file is logged.
    put(fs::relative(listPath("scenery_add-ons.xml"), dir.path()).string(), "<a><Path>D:\\x</Path>\n</b>\n");
    folders.clear();
    lf_readSceneryAddonsXml(folders);
    EXPECT_TRUE(folders.empty());
    EXPECT_EQ(logLinesWith("===> " + listPath("scenery_add-ons.xml").string() + ": "), 1);

    // A character reference that makes a NUL or an escape refuses its path.
    put(fs::relative(listPath("scenery_add-ons.xml"), dir.path()).string(),
        "<a><Path>D:\\x&#0;\\..\\y</Path><Path>D:\\&#27;[2J</Path><Path>D:\\z</Path></a>\n");
    folders.clear();
    lf_readSceneryAddonsXml(folders);
    EXPECT_EQ(folders, (std::vector<std::string>{"D:\\z"}));
    EXPECT_EQ(logLinesWith("===> " + listPath("scenery_add-ons.xml").string() + ": Path \"D:\\x?\\..\\y\" refused: it "
                           "holds a control byte"),
              1);
    EXPECT_EQ(logLinesWith("===> " + listPath("scenery_add-ons.xml").string() + ": Path \"D:\\?[2J\" refused: it holds a "
                           "control byte"),
              1);
}

// A missing list costs its folders and a warning; the scan goes on.
TEST_F(AirportScanTest, aMissingListIsAWarningAndTheOtherListIsRead)
{
    // Neither list exists yet. The scan returns false and writes one warning per list.
    std::vector<std::string> folders;
    EXPECT_FALSE(gf_scanAddonAirports(true, folders));
    EXPECT_EQ(logLinesWith("===> " + listPath("scenery.cfg").string() + " not found!"), 1);
    EXPECT_EQ(logLinesWith("===> " + listPath("scenery_add-ons.xml").string() + " not found!"), 1);
    {
        // Without its folder the lines say what is missing, not a path below nothing.
        testsupport::ScopedEnv none{"NORVANE_PROGRAMDATA", ""};
        EXPECT_FALSE(gf_scanAddonAirports(true, folders));
    }
    for (const char* name : {"scenery.cfg", "scenery_add-ons.xml"})
        EXPECT_EQ(logLinesWith(fmt::format("===> {} (the simulator's ProgramData folder is not known: set "
                                           "NORVANE_PROGRAMDATA) not found!",
                                           name)),
                  1)
            << name;

    // Only the XML list is given here, and the scan still succeeds: the missing scenery.cfg costs
    // only its own folders.
    bgltest::Image::write(dir / "addons" / "EHAM" / "eham.bgl", airportImage("EHAM"));
    put(fs::relative(listPath("scenery_add-ons.xml"), dir.path()).string(),
        "<SimBase.Document><Path>" + (dir / "addons").string() + "</Path></SimBase.Document>\n");
    folders.clear();
    EXPECT_TRUE(gf_scanAddonAirports(true, folders));
    EXPECT_EQ(folders, (std::vector<std::string>{(dir / "addons").string()}));
    EXPECT_TRUE(fs::exists(g_myThirdpartyFolder / "EHAM.xml"));
}

TEST_F(AirportScanTest, stockSceneryIsTheSceneryFolderAndWhatLiesBelowIt)
{
    // With no install path known, no folder counts as stock.
    SIM_INSTALL_PATH.setValue("");
    EXPECT_FALSE(lf_isInStockScenery("D:\\Addon Scenery\\x"));
    // A trailing backslash on the install path must not matter. Matching ignores case and slash
    // style and collapses ".." segments. "Scenery\\..\\x" leaves Scenery, and a path that only
    // contains the install path after another drive is not below it.
    SIM_INSTALL_PATH.setValue("C:\\P3D v5\\");
    for (const char* stock : {"C:\\P3D v5\\Scenery", "c:/p3d V5/SCENERY/World/", "C:\\P3D v5\\x\\..\\Scenery\\0101"})
        EXPECT_TRUE(lf_isInStockScenery(stock)) << stock;
    for (const char* addOn : {"C:\\P3D v5\\Scenery_Addons\\EGLL", "C:\\P3D v5\\Scenery\\..\\x", "D:\\C:\\P3D v5\\Scenery"})
        EXPECT_FALSE(lf_isInStockScenery(addOn)) << addOn;
}

// A folder whose name only begins like the simulator's own Scenery folder
// holds add-on scenery like any other.
TEST_F(AirportScanTest, addOnFoldersNamedLikeTheStockOneAreScanned)
{
    // Both images sit under the install, but only the one whose folder merely begins like
    // "Scenery" is read.
    bgltest::Image::write(install / "Scenery Addons" / "KTST" / "ktst.bgl", airportImage("KTST"));
    bgltest::Image::write(install / "Scenery" / "Custom" / "egll.bgl", airportImage("EGLL"));
    put(fs::relative(listPath("scenery.cfg"), dir.path()).string(),
        "[Area.001]\nLocal=Scenery Addons\\KTST\nActive=TRUE\n[Area.002]\nLocal=Scenery\\Custom\nActive=TRUE\n");
    std::vector<std::string> folders;
    EXPECT_TRUE(gf_scanAddonAirports(true, folders));
    EXPECT_TRUE(fs::exists(g_myThirdpartyFolder / "KTST.xml"));
    EXPECT_FALSE(fs::exists(g_myThirdpartyFolder / "EGLL.xml")) << "stock scenery is never read";
}

// Stock scenery is known by where it really is: an install path relative to
// the program folder (as the demo's registry has it) or through a link, and
// the Scenery folder named by its absolute real path, by the link, or as
// part of an add-on folder that holds the whole simulator.
TEST_F(AirportScanTest, stockSceneryIsKnownByItsRealPathHoweverItIsNamed)
{
    // The stock image lies in Scenery/0101 and the add-on image in a folder of its own. The link
    // gives a second name to the install.
    bgltest::Image::write(install / "Scenery" / "0101" / "egll.bgl", airportImage("EGLL"));
    bgltest::Image::write(dir / "addons" / "KTST" / "ktst.bgl", airportImage("KTST"));
    fs::create_directory_symlink(install, dir / "P3D link");
    const fs::path real = fs::canonical(install);
    struct Row {
        std::string installPath;
        std::string listed; // the Path element of scenery_add-ons.xml
    };
    // Each row pairs one way of naming the install (relative with a trailing slash, with dot
    // segments, through the link, or the real path) with one way of listing stock scenery. The
    // last row lists the whole simulator folder, so the walk enters it and must still pass over
    // its Scenery folder.
    const Row rows[] = {
        {"P3D v5/", (real / "Scenery" / "0101").string()},
        {"./x/../P3D v5", (real / "Scenery").string()},
        {(dir / "P3D link").string(), (real / "Scenery" / "0101").string()},
        {real.string(), (dir / "P3D link" / "Scenery" / "0101").string()},
        {"P3D v5", real.string()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.installPath + " lists " + row.listed);
        SIM_INSTALL_PATH.setValue(row.installPath);
        // Clearing the generated folder makes each row's checks see only that row's output.
        fs::remove_all(g_myThirdpartyFolder);
        put(fs::relative(listPath("scenery_add-ons.xml"), dir.path()).string(),
            "<SimBase.Document><Path>" + row.listed + "</Path><Path>" + (dir / "addons").string() +
                "</Path></SimBase.Document>\n");
        std::vector<std::string> folders;
        EXPECT_TRUE(gf_scanAddonAirports(true, folders));
        EXPECT_TRUE(fs::exists(g_myThirdpartyFolder / "KTST.xml"));
        EXPECT_FALSE(fs::exists(g_myThirdpartyFolder / "EGLL.xml")) << "stock scenery is never read";
    }
}

TEST_F(AirportScanTest, walkPicksBglFilesOutsideSkippedFolders)
{
    const fs::path root = dir / "addon";
    const auto bytes = airportImage();
    // Upper- and lower-case .bgl files are picked, while "airport.Bgl" is expected not to be. The
    // _statics and _heliports folders, the text file and the stock sim/Scenery tree are all passed
    // over; SceneryX only begins like Scenery and is read.
    for (const char* name : {"a/AIRPORT.BGL", "b/airport.bgl", "c/airport.Bgl", "Scenery_statics/x.bgl",
                             "d_heliports/x.bgl", "e/readme.txt", "f/y.bgl", "sim/Scenery/z/z.bgl",
                             "sim/SceneryX/k.bgl"})
        bgltest::Image::write(root / name, bytes);
    // Section type 5 is not an airport section, so the pre-check drops the file before the
    // callback runs.
    bgltest::Image other; // no airport section: fails the pre-check
    other.sectionType = 5;
    bgltest::Image::write(root / "g" / "other.bgl", other.build());
    // The simulator's own scenery below the walked folder is neither read nor entered.
    SIM_INSTALL_PATH.setValue((root / "sim").string());
    // The callback runs on worker threads, so it inserts into the set under the lock.
    std::mutex m;
    std::set<std::string> seen;
    lf_scanFolderForAirports(root, [&](const fs::path& p) {
        const std::lock_guard lock(m);
        // The key is the parent folder plus the file name, because different folders use the same
        // file names.
        seen.insert(p.parent_path().filename().string() + "/" + p.filename().string());
    });
    EXPECT_EQ(seen, (std::set<std::string>{"a/AIRPORT.BGL", "b/airport.bgl", "f/y.bgl", "SceneryX/k.bgl"}));
    // Every task gives its worker count back before the walk returns.
    EXPECT_EQ(runningWorkers.load(), 0);
}

// More files than the walk queues ahead makes it wait for room: a lost
// wake-up there would hang the walk.
TEST_F(AirportScanTest, walkNeverRunsMoreTasksThanTheLimit)
{
    struct Case {
        int files;
        std::int32_t limit;
    };
    const auto bytes = airportImage();
    // In the 300-file case there are more files than the walk queues ahead, so it has to wait for
    // room.
    for (const Case c : {Case{20, 3}, Case{300, 2}}) {
        const fs::path root = dir / ("many" + std::to_string(c.files));
        for (int i = 0; i < c.files; ++i)
            bgltest::Image::write(root / ("f" + std::to_string(i) + ".bgl"), bytes);
        maxWorkers.store(c.limit);
        std::atomic<int> running{0};
        std::atomic<int> most{0};
        std::atomic<int> countedMost{0};
        std::atomic<int> done{0};
        lf_scanFolderForAirports(root, [&](const fs::path&) {
            // running is the tasks' own count of overlapping calls. The compare_exchange_weak loop
            // raises most to the peak: on failure it reloads seen, and it stops once most is at
            // least now.
            const int now = ++running;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            // Reading the shared worker count inside the task shows it was raised before the task
            // ran, so its peak is at least 1.
            const int counted = runningWorkers.load();
            seen = countedMost.load();
            while (counted > seen && !countedMost.compare_exchange_weak(seen, counted)) {
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500)); // gives the tasks time to overlap
            --running;
            ++done;
        });
        EXPECT_EQ(done.load(), c.files) << c.files;
        EXPECT_LE(most.load(), c.limit) << c.files;
        EXPECT_GE(countedMost.load(), 1) << c.files; // counted before it starts
        EXPECT_LE(countedMost.load(), c.limit) << c.files;
        EXPECT_EQ(runningWorkers.load(), 0) << c.files;
    }
}

// The walk takes whichever task has finished: one long file must not keep
// the free slots idle until it ends.
TEST_F(AirportScanTest, aLongFileDoesNotHoldBackTheOthers)
{
    // With two slots and the first task waiting for the other five, those five can all finish only
    // if the walk reuses whichever slot frees first.
    const fs::path root = dir / "long";
    for (int i = 0; i < 6; ++i)
        bgltest::Image::write(root / ("f" + std::to_string(i) + ".bgl"), airportImage());
    maxWorkers.store(2);
    std::atomic<bool> first{true};
    std::atomic<int> others{0};
    std::atomic<bool> othersDoneMeanwhile{false};
    lf_scanFolderForAirports(root, [&](const fs::path&) {
        // exchange lets exactly one call be the first. waitFor reports whether the other five
        // finished in time.
        if (first.exchange(false))
            othersDoneMeanwhile.store(testsupport::waitFor([&] { return others.load() == 5; }));
        else
            ++others;
    });
    EXPECT_TRUE(othersDoneMeanwhile.load());
    EXPECT_EQ(runningWorkers.load(), 0);
}

TEST_F(AirportScanTest, throwingFileIsReportedAndTheOthersRead)
{
    const fs::path root = dir / "walk";
    const auto bytes = airportImage();
    for (const char* n : {"bad.bgl", "g1.bgl", "g2.bgl"})
        bgltest::Image::write(root / n, bytes);
    std::atomic<int> read{0};
    // A callback that throws for one file; the walk must report it and still read the other two.
    lf_scanFolderForAirports(root, [&](const fs::path& p) {
        if (p.filename() == "bad.bgl")
            throw std::runtime_error("broken file");
        ++read;
    });
    EXPECT_EQ(read.load(), 2);
    const auto log = gf_takeAirportScanLog();
    EXPECT_TRUE(logHas(log, "===> !? Reading the parking positions failed: broken file"));
    // Either wording is accepted, since the failure may be reported from either layer of the walk.
    EXPECT_TRUE(logHas(log, "futs outer error: broken file") || logHas(log, "futs inner"));
    EXPECT_EQ(runningWorkers.load(), 0);
}

TEST_F(AirportScanTest, unreadableFoldersAndLinkLoopsDoNotStopTheWalk)
{
    const fs::path root = dir / "walk";
    bgltest::Image::write(root / "ok" / "a.bgl", airportImage());
    fs::create_directories(root / "loop");
    // A link back to the root makes a loop that a walk following links would never leave.
    fs::create_directory_symlink(root, root / "loop" / "back");
    fs::create_directories(root / "closed");
    bgltest::Image::write(root / "closed" / "c.bgl", airportImage());
    fs::permissions(root / "closed", fs::perms::none);
    std::atomic<int> read{0};
    lf_scanFolderForAirports(root, [&](const fs::path&) { ++read; });
    fs::permissions(root / "closed", fs::perms::owner_all);
    // The super-user ignores permissions, so there both files are read and no skip is logged.
    if (geteuid() != 0) {
        EXPECT_EQ(read.load(), 1);
        EXPECT_TRUE(logHas(gf_takeAirportScanLog(), "skipped, cause"));
    } else {
        EXPECT_EQ(read.load(), 2); // permissions do not bind the super-user
    }
    // A root that does not exist fails when the walk starts, and this is logged as an aborted
    // walk.
    lf_scanFolderForAirports(dir / "nowhere", [&](const fs::path&) { ++read; });
    EXPECT_TRUE(logHas(gf_takeAirportScanLog(), "aborted because of iterator problem"));
}

// Files already queued for the threads are dropped on an exit; those being
// read are waited for, so that none writes on after the walk returns.
TEST_F(AirportScanTest, exitDuringTheWalkStopsStartingTasks)
{
    const fs::path root = dir / "exit";
    for (int i = 0; i < 40; ++i)
        bgltest::Image::write(root / ("f" + std::to_string(i) + ".bgl"), airportImage());
    for (const std::int32_t limit : {1, 4}) {
        // The previous pass left exiting set to true.
        exiting.store(false);
        maxWorkers.store(limit);
        std::atomic<int> started{0};
        std::atomic<int> finished{0};
        lf_scanFolderForAirports(root, [&](const fs::path&) {
            // The first task raises the exit flag and then waits up to 200 ms, so that other tasks
            // can take the files they had already been given.
            if (++started == 1) {
                exiting.store(true);
                // The others get the time to take their files.
                testsupport::waitFor([&] { return started.load() >= limit; }, std::chrono::milliseconds(200));
            }
            ++finished;
        });
        // Equal counts show that no started task was cut off. At most twice the limit out of 40
        // files shows that starting stopped.
        EXPECT_EQ(finished.load(), started.load()) << limit;
        EXPECT_GE(started.load(), 1) << limit;
        EXPECT_LE(started.load(), 2 * limit) << limit;
        EXPECT_EQ(runningWorkers.load(), 0) << limit;
    }
}

TEST_F(AirportScanTest, generatedFilesAreListedByTheirFourCharacterStems)
{
    const fs::path folder = dir / "generated";
    // Only the first two names have an .xml extension, in any case, and a four-character stem. The
    // folder named EHAM.xml is not a file.
    for (const char* name : {"LSZH.xml", "eddf.XML", "EGLL.txt", "LSZH_old.xml", "KJFK.xml.bak"})
        put((fs::path("generated") / name).string(), "<x/>");
    fs::create_directories(folder / "EHAM.xml");
    // "stale" shows the list is cleared before it is filled.
    std::vector<std::string> names{"stale"};
    gf_listXmlFiles(folder, names);
    // The expected order is byte order, where upper-case "L" comes before "e".
    EXPECT_EQ(names, (std::vector<std::string>{"LSZH", "eddf"}));
    // A missing folder leaves the list empty.
    gf_listXmlFiles(dir / "missing", names);
    EXPECT_TRUE(names.empty());
}

TEST_F(AirportScanTest, wholeScanWritesLogGeneratedFilesAndOfflineCopies)
{
    // One ORBX airport whose stock file carries a quality factor, one third
    // party airport whose stock file does not.
    bgltest::Image::write(dir / "addons" / "ORBX" / "eham.bgl", airportImage("EHAM"));
    bgltest::Image::write(dir / "addons" / "Other" / "eddf.bgl", airportImage("EDDF"));
    // The stock text comes from an empty airport. "<parameters>" is 12 characters long, so the
    // quality-factor parameter goes right after that tag.
    std::string stock = gf_apfText(tzo::ApfAirport{}, false);
    const std::size_t at = stock.find("<parameters>");
    ASSERT_NE(at, std::string::npos);
    stock.insert(at + 12, "<parameter name=\"Qf_real\" value=\"40\" />");
    put("airports/archive/stock/EHAM.xml", stock);
    fs::create_directories(g_archiveOrbxFolder);
    // The "old" folder in the to-be-learned folder is expected to be gone after the scan.
    fs::create_directories(g_toBeLearnedFolder / "old");

    // It is static so that the lambda, which captures nothing, can still reach it.
    static std::atomic<int> repaints{0};
    repaints.store(0);
    gf_installAirportScanRepaint([] { ++repaints; });
    // The list holds the add-on folder, a folder inside it, an empty entry and a missing folder,
    // which brings the "does not exist, skipped!" line.
    std::vector<std::string> folders{(dir / "addons").string(), (dir / "addons" / "ORBX").string(), "",
                                     (dir / "missing").string()};
    EXPECT_TRUE(gf_scanAddonAirports(false, folders));
    EXPECT_EQ(repaints.load(), 2); // the counts listed, then the ORBX pass
    const std::string scanLog = testsupport::readFile(g_outputInfoFolder / "AirportsScanLog.txt");
    EXPECT_NE(scanLog.find("Scanning for addon airports in " + (dir / "addons").string()), std::string::npos);
    EXPECT_NE(scanLog.find("Generated EHAM.xml: 2 positions"), std::string::npos);
    EXPECT_NE(scanLog.find("Generated EDDF.xml: 2 positions"), std::string::npos);
    // The publisher lookup writes into the scan's own log, not into Log.txt.
    EXPECT_NE(scanLog.find("from filename => publisher  ORBX"), std::string::npos);
    EXPECT_EQ(logLinesWith("from filename => publisher"), 0);
    EXPECT_TRUE(fs::exists(g_myOrbxFolder / "EHAM.xml"));
    EXPECT_TRUE(fs::exists(g_myThirdpartyFolder / "EDDF.xml"));
    // Only EHAM, whose stock file carries the quality factor, goes to off-line learning, which
    // matches the count of 1 below.
    EXPECT_TRUE(fs::exists(g_toBeLearnedFolder / "EHAM.xml"));
    EXPECT_FALSE(fs::exists(g_toBeLearnedFolder / "old"));
    EXPECT_FALSE(fs::exists(g_toBeLearnedFolder / "EDDF.xml"));
    EXPECT_EQ(tbloAirportCount.load(), 1);
    EXPECT_TRUE(orbxAirportsDone.load());
    const std::string text = log();
    EXPECT_NE(text.find("EHAM copied to"), std::string::npos);
    EXPECT_NE(text.find("zip folder \""), std::string::npos);
    EXPECT_NE(text.find("All your third party airports are done, no off line learning needed."), std::string::npos);
    EXPECT_NE(text.find(" does not exist, skipped!"), std::string::npos);
    EXPECT_NE(text.find("Airports scan successful"), std::string::npos);
    // The scan's lines went into AirportsScanLog.txt and none are left over.
    EXPECT_TRUE(gf_takeAirportScanLog().empty());
}

TEST_F(AirportScanTest, aScanLogThatCannotBeWrittenIsNotCalledWritten)
{
    // A folder in the report's place makes its write fail, as a full disk does.
    const fs::path report = g_outputInfoFolder / "AirportsScanLog.txt";
    // A folder in the report's place makes writing it fail.
    fs::create_directories(report / "in the way");
    std::vector<std::string> folders{(dir / "missing").string()};
    // The missing folder keeps the scan short; this test checks only how the report write is
    // logged.
    gf_scanAddonAirports(false, folders);
    EXPECT_EQ(logLinesWith(report.string() + " written"), 0) << log();
    EXPECT_EQ(logLinesWith("\"" + report.string() + "\" not saved: a folder has its name"), 1) << log();
}

} // namespace
