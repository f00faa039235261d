// ConvertToIndex's decomposed path as a whole flo, which the display cannot show (it offers no
// DirectColor visual): a three-band client photo into a DirectColor colormap of the core. The
// element holds every line of every band before it allocates, whichever band's data comes
// first and in however many pieces, then combines the channel tables line by line.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/colormaps/color_alloc.h"
#include "core/colormaps/colormap_ops.h"
#include "core/resources/resource.h"
#include "tests/core/window_fixture.h"
#include "tests/xie/elements/colormap_screen.h"
#include "tests/xie/elements/element_fixture.h"
#include "xie/protocol/strips.h"
#include "xie/protocol/xie_protocol.h"

namespace {

constexpr std::uint32_t Width = 16;
constexpr std::uint32_t Height = 700; // more lines than one strip holds
constexpr XID MapID = (1u << CLIENTOFFSET) | 0x1000;
constexpr XID ListID = (1u << CLIENTOFFSET) | 0x1001;

class ToIndexDecomposedFlo : public window_test::WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(InitTechniques());
        AcceptColormapHooks(screen);
        ASSERT_EQ(CreateColormap(MapID, &screen, &direct_, &colormap_, AllocNone, 1), Success);
        // The resource types of the extension, as its set-up makes them.
        savedClass_ = RC_XIE;
        savedType_ = RT_COLORLIST;
        RC_XIE = CreateNewResourceClass();
        RT_COLORLIST = CreateNewResourceType(DeleteColorList) | RC_XIE;
        list_ = static_cast<ColorListRec *>(XieCalloc(sizeof(ColorListRec)));
        ASSERT_NE(list_, nullptr);
        list_->id = ListID;
        list_->refCount = 1;
        ASSERT_TRUE(AddResource(ListID, RT_COLORLIST, list_));
    }
    void TearDown() override {
        if (flo_ != nullptr) {
            (void)ShutdownFlo(flo_);
            for (std::uint32_t tag = 1; tag <= flo_->floSize; ++tag) {
                ElementDef *element = flo_->elements[tag];
                if (element != nullptr && element->prepOps.debrief != nullptr) {
                    (void)element->prepOps.debrief(flo_, element, FloError(flo_) ? 0 : 1);
                }
            }
            (void)DestroyFlo(flo_);
            FreeFlo(flo_);
        }
        WindowTest::TearDown();
        RC_XIE = savedClass_;
        RT_COLORLIST = savedType_;
    }

    void Start(bool defaulted) {
        element_fixture::Writer photo(false);
        photo.B(0).B(2).Pad(2).L(Width).L(Width).L(Width).L(Height).L(Height).L(Height);
        photo.L(256).L(256).L(256).H(3).H(4);
        photo.B(0).B(0).B(0).B(2).B(8).B(8).B(8).B(2).B(1).B(1).B(1).B(1).B(2).Pad(3);
        element_fixture::Writer index(false);
        index.H(1).B(0).Pad(1).L(MapID).L(ListID).H(defaulted ? 0 : 2).H(defaulted ? 0 : 1);
        if (!defaulted) {
            index.L(0xFF);
        }
        element_fixture::Writer out(false);
        out.H(2).B(1).Pad(1).H(2).H(1).B(2).B(2).B(8).B(1);
        for (const auto &element : {photo.Element(2), index.Element(18), out.Element(31)}) {
            bytes_.insert(bytes_.end(), element.begin(), element.end());
        }
        flo_ = BuildFlo(clients[1], 3, bytes_.data(), bytes_.size());
        ASSERT_NE(flo_, nullptr);
        ASSERT_FALSE(FloError(flo_));
        flo_->runClient = clients[1];
        flo_->reqClient = clients[1];
        ASSERT_EQ(PrepFlo(flo_), 1) << int{flo_->error.floErrorCode} << " tag " << flo_->error.phototag << " value " << int{flo_->error.detail[0]};
        ASSERT_EQ(AnalyzeFlo(flo_), 1);
        ASSERT_EQ(LinkFlo(flo_), 1);
        ASSERT_EQ(StartupFlo(flo_), 1); // waits for client data
    }

    void Put(int band, const std::vector<std::uint8_t> &samples, std::uint32_t first,
             std::uint32_t lines, bool final) {
        std::vector<std::uint8_t> bytes(samples.begin() + first * Width,
                                        samples.begin() + (first + lines) * Width);
        (void)flo_->reqVec->acceptClientData(flo_, flo_->elements[1],
                                             static_cast<std::uint8_t>(band), bytes.data(),
                                             static_cast<std::uint32_t>(bytes.size()), final);
        // The flo's client is a live one, so a run that outlasts its slice (a loaded machine)
        // pauses; the server would go on between other clients' turns, the test goes on here.
        while (FloRunPaused(flo_)) {
            (void)RunScheduler(flo_, nullptr);
        }
    }

    // The exported bytes: one pixel a byte.
    std::vector<std::uint8_t> Output() {
        std::vector<std::uint8_t> held;
        StripList *list = &flo_->elements[3]->outputs[0];
        for (DataStrip *s = list->flink; s != ListHead(list); s = s->flink) {
            held.insert(held.end(), s->data, s->data + s->length);
        }
        return held;
    }

    Visual direct_{0x32, DirectColor, 8, 8, 8, 0xE0, 0x1C, 0x03, 5, 2, 0};
    ColormapRecord *colormap_ = nullptr;
    ColorListRec *list_ = nullptr;
    PhotofloPtr flo_ = nullptr;
    std::vector<std::uint8_t> bytes_;
    ResourceType savedClass_ = 0;
    ResourceType savedType_ = 0;
};

// Red of 8 used values, green of 8, blue of 4: exactly one cell each.
TEST_F(ToIndexDecomposedFlo, BandsInAnyOrderAndPiecesGiveTheChannelCells) {
    Start(false);
    std::vector<std::uint8_t> bands[3];
    for (auto &band : bands) {
        band.resize(std::size_t{Width} * Height);
    }
    for (std::uint32_t i = 0; i < Width * Height; ++i) {
        bands[0][i] = static_cast<std::uint8_t>(32 * (i % 8) + 5);
        bands[1][i] = static_cast<std::uint8_t>(255 - 32 * ((i / 3) % 8));
        bands[2][i] = static_cast<std::uint8_t>(64 * ((i / 7) % 4));
    }
    // Blue whole, then red in three pieces with green between.
    Put(2, bands[2], 0, Height, true);
    Put(0, bands[0], 0, 100, false);
    Put(1, bands[1], 0, Height, true);
    Put(0, bands[0], 100, 500, false);
    EXPECT_TRUE(Output().empty()); // nothing before every line of every band is in
    Put(0, bands[0], 600, Height - 600, true);
    ASSERT_FALSE(FloError(flo_)) << int{flo_->error.floErrorCode};
    const std::vector<std::uint8_t> out = Output();
    ASSERT_EQ(out.size(), std::size_t{Width} * Height);
    EXPECT_EQ(colormap_->freeRed, 0U);
    EXPECT_EQ(colormap_->freeGreen, 0U);
    EXPECT_EQ(colormap_->freeBlue, 0U);
    // Each pixel's cells hold its reduced colour.
    std::vector<Pixel> pixels(out.begin(), out.end());
    std::vector<ColorRGB> colours(pixels.size());
    ASSERT_EQ(QueryColors(colormap_, static_cast<int>(pixels.size()), pixels.data(),
                          colours.data()),
              Success);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        ASSERT_EQ(colours[i].red, 257 * bands[0][i]) << i;
        ASSERT_EQ(colours[i].green, 257 * bands[1][i]) << i;
        ASSERT_EQ(colours[i].blue, 257 * bands[2][i]) << i;
    }
    // At the end of the run the colour list holds the eight allocated pixels, one per step.
    (void)ShutdownFlo(flo_);
    ASSERT_EQ(list_->cellCount, 8U);
    for (std::uint32_t k = 0; k < 8; ++k) {
        EXPECT_EQ(list_->cells[k] >> 5, k) << k; // red grows by one cell a step
    }
}

// A colormap freed between requests stops the flo at the allocation.
TEST_F(ToIndexDecomposedFlo, FreedColormapIsFloColormap) {
    Start(true);
    std::vector<std::uint8_t> band(std::size_t{Width} * Height, 9);
    Put(0, band, 0, Height, true);
    Put(1, band, 0, Height, true);
    FreeResource(MapID, RT_NONE);
    Put(2, band, 0, Height, true);
    EXPECT_EQ(flo_->error.floErrorCode, 3);
    XID id = 0;
    std::memcpy(&id, flo_->error.detail, 4);
    EXPECT_EQ(id, MapID);
}

} // namespace
