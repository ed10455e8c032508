// The scripted video player: frames per tag and per wait, every command, Esc and Enter (a skip,
// or a step in a story scene), a note over the frames, the end of the script, and what is left
// afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/format.h"
#include "engine/graphx.h"
#include "engine/gui.h"
#include "engine/keyboard.h"
#include "engine/mystd.h"
#include "engine/scenario.h"
#include "platform/host_time.h"
#include "platform/host_test.h"
#include "support/kit.h"

namespace {

// Headless, as the tests run everywhere: a virtual clock and no window.
class Headless : public ::testing::Environment {
  public:
    // A fatal failure here makes gtest skip the tests altogether, so no fixture ever reaches the
    // graphics without the virtual clock.
    void SetUp() override { ASSERT_TRUE(startheadless()); }
};
::testing::Environment *const headless = ::testing::AddGlobalTestEnvironment(new Headless);

// A component of the free kind 3, added before each video: the video updates it once per
// frame with its own, so it counts the frames and can look at (or press keys into) each one.
int framesplayed = 0;
// Called with the number of the frame, counted from 1. Some tests hand it lambdas that refer to
// their own locals, so it must be empty again before the test's components are destroyed.
std::function<void(int)> onframe;

// The count goes up before the hook runs, so the hook sees 1 in the first frame. The probe stands
// before the video's components in the list, so what it finds on SCREEN is the picture of the
// frame before.
void probe_update(typecomponent *) {
    framesplayed++;
    if (onframe) onframe(framesplayed);
}

// The sheet: a 16 x 8 picture, pixel (i, j) = 1 + i + 16 j; palette entry k = (k, 255 - k, 3k).
const int sheetw = 16, sheeth = 8;
typecolor sheetpalette[256];

// The directory and the graphics are made once for the suite; the components, the keyboard, the
// frame count and the hook are set up anew for each test.
class Video : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        scratch = std::make_unique<scratchdir>("video");
        dir = scratch->dir.string();
        host_setroots(dir.c_str(), dir.c_str());
        // The casts wrap the third value: entry 85 has blue 255, entry 86 has 258 - 256 = 2. Red
        // alone tells the entries apart.
        for (int k = 0; k < 256; k++)
            sheetpalette[k] = {(uint8_t)k, (uint8_t)(255 - k), (uint8_t)(3 * k)};
        std::vector<uint8_t> px(sheetw * sheeth);
        // The values run from 1 to 1 + 15 + 16 * 7 = 128, so none wraps, none is 0 and no two
        // pixels are alike: one byte on the screen tells which pixel of the sheet it came from.
        for (int j = 0; j < sheeth; j++)
            for (int i = 0; i < sheetw; i++) px[j * sheetw + i] = (uint8_t)(1 + i + 16 * j);
        ASSERT_TRUE(writepcx(dir + "/pic.pcx", px.data(), sheetw, sheeth, sheetpalette));
        // Image descriptions: sheet name, the pixel of the masked colour, one animation.
        EXPECT_TRUE(writefile(dir + "/a.ini", "pic.pcx\n0 0\n1 4 4\n0 0 0\n"));
        // The second description differs from the first in everything a reload can change: the
        // masked colour is pixel (1, 0), value 2, and the frame is 6 x 2 cut at (4, 0), so its
        // first byte is 5.
        EXPECT_TRUE(writefile(dir + "/b.ini", "pic.pcx\n1 0\n1 6 2\n4 0 0\n"));
        initgraphx();
    }
    static void TearDownTestSuite() {
        endgraphx();
        host_setroots("", "");
        scratch.reset();
    }
    // The probe goes in first, so it is the head of the component list; created() counts on that
    // when it skips one node.
    void SetUp() override {
        initgui();
        kbinit();
        component_size[3] = (int16_t)sizeof(typeimage);
        component_update[3] = probe_update;
        framesplayed = 0;
        onframe = nullptr;
        typeimage probe;
        memset(&probe, 0, sizeof probe);
        probe.type = 3;
        component_add((typecomponent *)&probe);
        // Both counts are taken with the probe already in, so a test that compares with them sees
        // just what the video left behind.
        start = allocation;
        tagsbefore = ntags;
    }
    // The hook goes first: a test's lambda may refer to locals that ended with the test body.
    void TearDown() override {
        onframe = nullptr;
        destructcomponents();
        initgui();
        kbend();
    }

    // Plays the script from a memory stream; returns the stream's unread rest.
    std::string play(const std::string &script) {
        // fmemopen wants a writable buffer, and the script is const. The copy must live until the
        // fclose below.
        std::string copy = script;
        FILE *f = fmemopen(copy.data(), copy.size(), "r");
        if (copy.empty()) f = fopen("/dev/null", "r");
        playvideo(f);
        std::string rest;
        // An int, so that EOF stays distinct from a byte of 255. Reading on after playvideo shows
        // how far it got, and needs the stream left open by it.
        for (int c; (c = fgetc(f)) != EOF;) rest += (char)c;
        fclose(f);
        return rest;
    }

    // The n-th component the video created (0: the first after the probe), or null.
    static typeobject *created(int n) {
        // Skips the head, which is the probe. A component that a test adds itself before playing
        // is counted here too, ahead of the video's own.
        typenode *c = components ? components->next : nullptr;
        for (; c != nullptr && n > 0; n--) c = c->next;
        return c ? (typeobject *)c->current : nullptr;
    }
    static int createdcount() {
        int n = 0;
        while (created(n) != nullptr) n++;
        return n;
    }

    static std::unique_ptr<scratchdir> scratch;
    static std::string dir;
    // The allocation and tag counts right after SetUp; a video that cleans up returns to both.
    int32_t start = 0, tagsbefore = 0;
};
std::unique_ptr<scratchdir> Video::scratch;
std::string Video::dir;

// The table's rule is one frame for each complete tag, known or not, and for a wait its length on
// top: frames=69 gives 70. Hundredths of a second count at 70 frames a second, so 50 give 35 + 1 =
// 36. When both attributes are given the later one decides (71 against 11), a negative length
// counts as 0, and a tag cut off by the end of the script plays nothing.
TEST_F(Video, FramesPerTagAndPerWait) {
    struct {
        const char *script;
        int frames;
    } cases[] = {
        {"", 0},
        {"<wait>", 1},
        {"<wait frames=0>", 1},
        {"<wait frames=69>", 70},
        {"<wait 1/100seconds=50>", 36},
        {"<wait 1/100seconds=1000>", 701},
        {"<wait frames=10 1/100seconds=100>", 71},
        {"<wait 1/100seconds=100 frames=10>", 11},
        {"<WAIT Frames=3>", 4},
        {"<wait frames=-1>", 1},
        {"<wait frames=-40>", 1},
        {"<video>", 1},
        {"<video> <frobnicate a=1> <>", 3},
        {"<img src=a.ini> <wait frames=2>", 4},
        {"stray <wait> text\nbetween <wait> tags", 2},
        {"<wait frames=2> <wait frames=5", 3},
        {"<wait></video><wait frames=50>", 2},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.script);
        framesplayed = 0;
        play(c.script);
        EXPECT_EQ(framesplayed, c.frames);
    }
    // Checked once after the whole table, so a leak in any of the scripts shows here.
    EXPECT_EQ(allocation, start) << "only the probe is left";
    EXPECT_EQ(ntags, tagsbefore);
}

TEST_F(Video, EndOfVideoLeavesTheStreamAfterItsLastTag) {
    // The stream stops right behind the closing bracket: the newline after it is still unread, so
    // whoever reads the stream next starts there.
    EXPECT_EQ(play("<video>\n<wait frames=1>\n</video>\n<level speed=3>"), "\n<level speed=3>");
    // One frame for the opening tag, two for the wait (its tag and the one frame asked for), one
    // for the closing tag.
    EXPECT_EQ(framesplayed, 1 + 2 + 1);
}

// Esc skips the rest of a video; Enter too where it skips (the intro), or else only the wait in
// progress, on to the next tag (a story scene's next caption). Either press is taken.
TEST_F(Video, EscSkipsAVideoAndEnterSkipsItOrItsWait) {
    struct keycase {
        const char *what;
        uint8_t key;
        typevideoenter enter;
        int frames;       // frames played in all
        const char *rest; // what the video leaves of the stream
    };
    // The two image tags play frames 1 and 2 and the wait runs from frame 3. A key pressed in
    // frame 10 ends it after frame 11. A skip stops there with the last tag unread; a step goes on
    // to that tag, which plays frame 12 and leaves nothing.
    const keycase cases[] = {
        {"Esc", 1, video_enterskips, 11, "<img src=b.ini>"},
        {"Enter, skipping", 28, video_enterskips, 11, "<img src=b.ini>"},
        {"Esc, in a scene", 1, video_entersteps, 11, "<img src=b.ini>"},
        {"Enter, a step in a scene", 28, video_entersteps, 12, ""},
    };
    for (const keycase &c : cases) {
        SCOPED_TRACE(c.what);
        // Static, so that the lambda below can read it without a capture.
        static uint8_t pressed;
        pressed = c.key;
        framesplayed = 0;
        // playvideo does not return before the video ends, so the key has to come from inside a
        // frame. Frame 10 lies well within the wait.
        onframe = [](int frame) {
            if (frame == 10) kbint(pressed);
        };
        std::string copy = "<img src=a.ini><object src=a.ini><wait frames=1000><img src=b.ini>";
        FILE *f = fmemopen(copy.data(), copy.size(), "r");
        playvideo(f, c.enter);
        std::string rest;
        for (int ch; (ch = fgetc(f)) != EOF;) rest += (char)ch;
        fclose(f);
        EXPECT_EQ(framesplayed, c.frames);
        EXPECT_EQ(rest, c.rest);
        EXPECT_EQ(createdcount(), 0);
        EXPECT_EQ(allocation, start);
        EXPECT_EQ(ntags, tagsbefore);
        EXPECT_EQ(keyboard.key[c.key], _key_down) << "the press is taken: no screen after sees it";
        // The release code is the key's code with the top bit set: 28 becomes 156. The key is let
        // go here because a later case presses the same one again.
        kbint((uint8_t)(c.key | 0x80));
        key_released((int8_t)c.key);
    }
}

// A note stands on a plate at the foot of every frame of its video, and goes with it.
TEST_F(Video, ANoteShowsOverEveryFrame) {
    // Static for the lambda that fills it without a capture. Both runs share it, so run() clears
    // it first and returns a copy.
    static std::vector<std::vector<uint8_t>> shown;
    auto run = [](const char *note) {
        shown.clear();
        onframe = [](int) { shown.emplace_back(SCREEN, SCREEN + 64000); };
        // The picture is 4 pixels high and stands on rows 188 to 191, inside the band at the foot
        // where the two runs may differ.
        std::string copy = "<img src=a.ini x=150 y=188><wait frames=5>";
        FILE *f = fmemopen(copy.data(), copy.size(), "r");
        playvideo(f, video_entersteps, note);
        fclose(f);
        return shown;
    };
    // Two runs of one script that differ in the note alone, so each differing pixel is the note's
    // doing.
    const std::vector<std::vector<uint8_t>> plain = run(nullptr), noted = run("Level 3 again");
    ASSERT_EQ(plain.size(), noted.size());
    ASSERT_GT(plain.size(), 2u);
    for (size_t k = 1; k < plain.size(); k++) { // the first shows the screen before the video
        int foot = 0, above = 0;
        // p / 320 is the row: pixel 59200 is the first of row 185. Differences from there down
        // count as the note, those above it as damage to the picture.
        for (int p = 0; p < 64000; p++)
            if (plain[k][p] != noted[k][p]) (p / 320 >= 185 ? foot : above)++;
        EXPECT_GT(foot, 0) << "frame " << k;
        EXPECT_EQ(above, 0) << "frame " << k;
    }
    EXPECT_EQ(allocation, start) << "its font goes with it";
}

TEST_F(Video, FadesOutAndClearsTheScreen) {
    // The palette starts all white, so that the black expected at the end can come from nothing
    // but the fade.
    typecolor white[256];
    for (typecolor &c : white) c = {255, 255, 255};
    set_palettes(white);
    uint32_t before = host_framecount();
    play("<img src=a.ini x=5 y=5>");
    EXPECT_EQ(framesplayed, 1);
    // One retrace for the tag's frame and at least 15 for the fade.
    EXPECT_GE(host_framecount() - before, 1u + 15u) << "the fade takes its retraces";
    for (int k = 0; k < 256; k++) {
        typecolor c;
        get_palette((uint8_t)k, &c);
        ASSERT_EQ(c.red | c.green | c.blue, 0) << "entry " << k;
    }
    // A fatal check, so a screen that was not cleared gives one message and not 64000.
    for (int i = 0; i < 64000; i++) ASSERT_EQ(SCREEN[i], black) << "pixel " << i;
}

TEST_F(Video, ComponentsFromBeforeTheVideoStayAndAreDrawnUnderIt) {
    typeimage below;
    memset(&below, 0, sizeof below);
    below.type = component_image;
    below.width = below.height = 4;
    typenode *frames = nullptr;
    // The 4 x 4 pixels are allocated, not a local array, because the component stays in the list
    // until TearDown, after this function has ended.
    typeframe f = {(uint8_t *)mymalloc(16), 0, 0};
    memset(f.buffer, 200, 16);
    addnodecircle(&f, &frames, (int16_t)sizeof f);
    below.imagedata = frames;
    below.visible = 1;
    typecomponent *kept = component_add((typecomponent *)&below);
    // Frame 3 is the wait's, and the probe looks before it is drawn. The two pictures overlap in
    // (2, 2) to (3, 3): the video's masked pixel lets 200 through at (2, 2), while sheet pixels
    // (1, 0) = 2 and (0, 1) = 17 cover it beside and below.
    onframe = [](int frame) {
        if (frame != 3) return;
        // The second frame's picture is on SCREEN: the old image at (0, 0), the video's at (2, 2)
        // over it (sheet pixel (0, 0) is its masked colour).
        EXPECT_EQ(SCREEN[0], 200);
        EXPECT_EQ(SCREEN[2 * 320 + 2], 200) << "masked pixel of the video's image";
        EXPECT_EQ(SCREEN[2 * 320 + 3], 2);
        EXPECT_EQ(SCREEN[3 * 320 + 2], 17);
    };
    play("<loadpalette pcxfile=pic.pcx><img src=a.ini x=2 y=2><wait>");
    // Here created(0) is the test's own image. The same pointer as before shows that the video
    // left the component itself in place.
    ASSERT_EQ(createdcount(), 1);
    EXPECT_EQ(created(0), (typeobject *)kept);
}

// One step of a script and what must hold at the last frame it plays (the probe looks before
// the video's components are updated in that frame).
struct Step {
    const char *tag;
    // How many frames the tags of this step play together; the check runs in the last of them.
    int frames;
    std::function<void()> check;
};

TEST_F(Video, EveryCommand) {
    // Static, so the checks can call it without a capture. Its ASSERT returns from this helper
    // alone, so the check that called it goes on.
    static const auto at = [](int x, int y) {
        typeobject *o = created(0);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->x, x);
        EXPECT_EQ(o->y, y);
    };
    // The steps form one script, so each check builds on what the steps before it did: an x or y
    // left out of a relative move keeps its value, (10, 20) to (15, 20), while in an absolute one
    // it counts as 0, giving (5, 0). A step put in between must leave this state alone or the
    // later numbers change.
    const std::vector<Step> steps = {
        {"<video>", 1, [] { EXPECT_EQ(createdcount(), 0); }},
        {"<loadpalette pcxfile=pic.pcx>", 1,
         [] {
             typecolor c;
             get_palette(77, &c);
             EXPECT_EQ(c.red, 77);
             EXPECT_EQ(c.green, 255 - 77);
         }},
        {"<background=pic.pcx>", 1,
         [] {
             EXPECT_EQ(background[0], 1);
             EXPECT_EQ(background[320 * 7 + 15], 1 + 15 + 16 * 7);
         }},
        {"<img src=a.ini x=10 y=20 id=1>", 1,
         [] {
             typeobject *o = created(0);
             ASSERT_NE(o, nullptr);
             EXPECT_EQ(o->type, component_image);
             EXPECT_EQ(o->width, 4);
             EXPECT_EQ(o->height, 4);
             EXPECT_EQ(o->visible, 1);
             EXPECT_EQ(o->animated, 1);
             EXPECT_EQ(o->transparency, 0);
             EXPECT_EQ((uint8_t)o->maskedcolor, 1);
             EXPECT_EQ(o->drawvisible, 1);
             at(10, 20);
         }},
        {"<img.move id=1 x=5>", 1, [] { at(15, 20); }},
        {"<img.move id=1 x=5 position=absolute>", 1, [] { at(5, 0); }},
        {"<img.attr id=1 visible=change>", 1, [] { EXPECT_EQ(created(0)->visible, 0); }},
        {"<img.attr id=1 visible=change>", 1, [] { EXPECT_EQ(created(0)->visible, 1); }},
        {"<img.attr id=1 animated=false visible=false>", 1,
         [] {
             EXPECT_EQ(created(0)->animated, 0);
             EXPECT_EQ(created(0)->visible, 0);
         }},
        {"<img.attr id=1 visible=TRUE>", 1,
         [] {
             EXPECT_EQ(created(0)->visible, 1);
             EXPECT_EQ(created(0)->animated, 0) << "an absent flag stays";
         }},
        {"<img.reload id=1 src=b.ini>", 1,
         [] {
             typeobject *o = created(0);
             EXPECT_EQ(o->width, 6);
             EXPECT_EQ(o->height, 2);
             EXPECT_EQ(o->drawwidth, 6) << "clipping follows the new size";
             EXPECT_EQ(o->drawheight, 2);
             EXPECT_EQ((uint8_t)o->maskedcolor, 2);
             // Sheet pixel (4, 0), where the second description cuts its frame: 1 + 4.
             EXPECT_EQ(((typeframe *)o->imagedata->current)->buffer[0], 5);
         }},
        {"<img.reload id=1>", 1, [] { EXPECT_EQ(created(0)->width, 6); }},
        {"<img id=50 src=a.ini> <img id=-1 src=a.ini> <img id=2> <img.move id=7 x=3>", 4,
         [] {
             // Ids 50 and -1 are turned down, an image without a source is not made, and a move of
             // an unknown id does nothing. The four tags still play a frame each.
             EXPECT_EQ(createdcount(), 1);
             at(5, 0);
         }},
        {"<img.delete id=1>", 1, [] { EXPECT_EQ(createdcount(), 0); }},
        {"<img.delete id=1> <img.attr id=1 visible=change>", 2,
         [] { EXPECT_EQ(createdcount(), 0); }},
        {"<object src=a.ini id=1 x=100 y=100 animated=false>", 1,
         [] {
             typeobject *o = created(0);
             ASSERT_NE(o, nullptr);
             EXPECT_EQ(o->type, component_object);
             EXPECT_EQ(o->animated, 0);
             EXPECT_EQ(o->moving, 0);
         }},
        {"<img.move id=1 x=50>", 1, [] { at(100, 100); }},
        {"<object.move id=1 x=10 frames=0>", 1, [] { at(110, 100); }},
        {"<object.move id=1 x=20 y=-10 frames=10>", 1,
         [] {
             // The check comes before the first update of the move, so the object is still at its
             // old place. The flag is still set in the tenth frame of the wait that follows and
             // clear in the frame after it.
             EXPECT_EQ(created(0)->moving, 1);
             at(110, 100);
         }},
        {"<wait frames=9>", 10, [] { EXPECT_EQ(created(0)->moving, 1); }},
        {"<wait>", 1,
         [] {
             EXPECT_EQ(created(0)->moving, 0);
             at(130, 90);
         }},
        {"<object.move id=1 x=40 y=40 position=absolute 1/100seconds=100>", 1,
         [] { EXPECT_EQ(created(0)->countdown, 70); }},
        {"<object.move id=1 x=-10 frames=0 position=absolute>", 1,
         [] { EXPECT_EQ(created(0)->x, -10); }},
        {"<object.jump id=1 frames=10 1/100seconds=100 y=5 maxy=-30>", 1,
         [] {
             typeobject *o = created(0);
             EXPECT_EQ(o->countdown, 70) << "the later duration";
             EXPECT_EQ(o->targety, o->y + 5);
             EXPECT_LT(o->dy, 0);
         }},
        {"<object.jump id=1>", 1,
         [] {
             EXPECT_EQ(created(0)->countdown, 70) << "70 frames unless told";
             EXPECT_GT(created(0)->dy, 0) << "the arc's top lies 10 pixels lower unless told";
         }},
        {"<object.attr id=1 visible=false animated=change>", 1,
         [] {
             EXPECT_EQ(created(0)->visible, 0);
             EXPECT_EQ(created(0)->animated, 1);
         }},
        {"<object.reload id=1 src=b.ini>", 1, [] { EXPECT_EQ(created(0)->width, 6); }},
        {"<img src=a.ini id=1>", 1, [] { EXPECT_EQ(createdcount(), 2); }},
        {"<object.delete id=1>", 1,
         [] {
             // Images and objects number their ids apart: deleting object 1 leaves image 1.
             ASSERT_EQ(createdcount(), 1);
             EXPECT_EQ(created(0)->type, component_image) << "image 1 is another thing";
         }},
        {"<object.move id=1 x=5 frames=3> <object.jump id=1>", 2,
         [] { EXPECT_EQ(createdcount(), 1); }},
    };
    std::string script;
    std::vector<int> checkat;
    int frame = 0;
    for (const Step &s : steps) {
        script += s.tag;
        script += "\n";
        // A running sum gives the frame of each check: the two image reloads end at frames 11 and
        // 12, the step of four tags after them at 16. The newline between steps plays no frame.
        frame += s.frames;
        checkat.push_back(frame);
    }
    // A script that ended early would leave its later checks unrun without a failure, so each step
    // marks itself here and the marks are checked at the end.
    std::vector<bool> checked(steps.size(), false);
    onframe = [&](int f) {
        for (size_t i = 0; i < steps.size(); i++)
            if (checkat[i] == f) {
                SCOPED_TRACE(steps[i].tag);
                steps[i].check();
                checked[i] = true;
            }
    };
    play(script + "</video>");
    EXPECT_EQ(framesplayed, frame + 1);
    for (size_t i = 0; i < steps.size(); i++) EXPECT_TRUE(checked[i]) << steps[i].tag;
    EXPECT_EQ(createdcount(), 0);
    EXPECT_EQ(allocation, start) << "every frame, tag and buffer of the video is freed";
    EXPECT_EQ(ntags, tagsbefore);
}

TEST_F(Video, MissingPicturesAndDescriptionsPlayOn) {
    play("<loadpalette pcxfile=none.pcx><background background=none.pcx>"
         "<img src=none.ini id=3><img.move id=3 x=1><object src=none.ini id=4>"
         "<object.jump id=4 x=10><wait frames=3></video>");
    // Six tags of one frame each, four frames for the wait, one for the closing tag: a file that
    // is not there neither ends the video nor changes its timing.
    EXPECT_EQ(framesplayed, 11);
    EXPECT_EQ(allocation, start);
}

} // namespace
