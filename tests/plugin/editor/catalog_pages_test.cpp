// The catalog file's reader, the page factories, the thumbnail layout and
// the pages' pictures, on small catalogs written here and on the test
// install folder's types.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/core/foundation/FlyWeight.h"
#include "plugin/core/foundation/QovJuce_CatalogXml.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/editor/QovJuce_Page.h"
#include "plugin/editor/QovJuce_PageFactory.h"
#include "plugin/editor/QovJuce_ThumbnailLayout.h"
#include "plugin/editor/QovJuce_TypeIcon_Thumbnail.h"
#include "tests/plugin/editor/catalog_fixture.h"
#include "tests/support/pixel_probes.h"

namespace {

using catalogtest::CatalogTest;

// Only the page elements directly under pages are visited, in document order. The text node
// between them is skipped, and the page under other never is, so index 9 does not appear.
TEST_F(CatalogTest, TheCursorWalksThePageElementsInOrder) {
  auto catalog = write(R"(<c><pages><page page-index="4"/>text<page page-index="7" thumbnail="true"/>
                          <page page-index="2" thumbnail="TRUE"/></pages><other><page page-index="9"/></other></c>)");
  std::vector<int> numbers;
  std::vector<bool> thumbnails;
  // isThumbnailPage answers for the page the cursor stands on, so it is read before nextPage moves
  // on. The loop ends on the first null.
  for (auto* page = catalog->firstPage(); page; page = catalog->nextPage()) {
    numbers.push_back(page->getIntAttribute("page-index"));
    thumbnails.push_back(catalog->isThumbnailPage());
  }
  EXPECT_EQ(numbers, (std::vector<int>{4, 7, 2}));
  // The flag matches only the exact lowercase true: the page written with TRUE counts as no
  // thumbnail page.
  EXPECT_EQ(thumbnails, (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(CatalogTest, AFileThatCannotBeReadOrParsedIsLogged) {
  // An empty file, an unclosed element and plain text each leave the cursor with no page in either
  // direction. The log is cleared each round, so every text must log the line on its own.
  for (const char* text : {"", "<c><pages>", "not xml"}) {
    log.lines.clear();
    auto catalog = write(text);
    EXPECT_EQ(catalog->firstPage(), nullptr) << text;
    EXPECT_EQ(catalog->nextPage(), nullptr) << text;
    EXPECT_TRUE(log.lines.contains("Failed read Xml file.")) << text;
  }
  log.lines.clear();
  // A file that does not exist fails the same way and logs the same line.
  QovJuce_CatalogXml missing(juce::File(root().getChildFile("none.xml")));
  EXPECT_EQ(missing.firstPage(), nullptr);
  EXPECT_TRUE(log.lines.contains("Failed read Xml file."));
}

TEST_F(CatalogTest, ReadersTakeMissingAttributesAsZeroAndAMissingFontAsFourteen) {
  auto element = juce::parseXML(R"(<name x="10" y="-4" fontfamily="Courier New">T</name>)");
  // Only x and y are present, so width and height come back as zero.
  EXPECT_EQ(QovJuce_CatalogXml::readRect(element.get()), juce::Rectangle<int>(10, -4, 0, 0));
  // An element without fontsize gives size 0. Only a null element falls back to 14, as the next
  // checks show.
  EXPECT_EQ(QovJuce_CatalogXml::readFont(element.get()).size, 0);
  EXPECT_EQ(QovJuce_CatalogXml::readFont(element.get()).family, "Courier New");
  EXPECT_EQ(QovJuce_CatalogXml::readFont(nullptr).size, 14);
  EXPECT_EQ(QovJuce_CatalogXml::readRect(nullptr), juce::Rectangle<int>());

  auto catalog = write("<c/>");
  auto header = juce::parseXML(R"(<header><name x="1" y="2" width="3" height="4" fontsize="12" fontfamily="Arial">Drives</name>
                                         <line x="5" y="6" width="7" height="8" fontsize="2"/></header>)");
  // The title takes the name's text and box, and its thickness from the line's fontsize.
  catalog->readHeader(header.get());
  ASSERT_NE(catalog->currentTitle(), nullptr);
  EXPECT_EQ(catalog->currentTitle()->title, "Drives");
  EXPECT_EQ(catalog->currentTitle()->titleBox, juce::Rectangle<int>(1, 2, 3, 4));
  EXPECT_EQ(catalog->currentTitle()->lineThickness, 2);
  auto noLine = juce::parseXML(R"(<header><name>Drives</name></header>)");
  // A header with a name but no line leaves no current title, even though the header before had
  // set one.
  catalog->readHeader(noLine.get());
  EXPECT_EQ(catalog->currentTitle(), nullptr);
}

TEST_F(CatalogTest, NormalItemsTakeTheirInfosAndSitEighteenHigher) {
  auto catalog = write(R"(<c><pages><page page-index="3" category-index="12" num="3">
      <item><name x="10" y="40" width="110" height="60">Drive</name><grp-target x="20" y="100" width="60" height="40">TestAmp</grp-target>
        <explanation x="90" y="100" width="200" height="50" fontsize="7">Loud.</explanation><effect-index>5</effect-index></item>
      <item><grp-target x="1" y="30" width="2" height="3">Octave</grp-target></item></page></pages></c>)");
  // Page 3 says num 3 but holds two items, so the icon count follows num and pads with an empty
  // icon.
  QovJuce_NomalPageFactory factory(*catalog);
  const juce::XmlElement& element = *catalog->firstPage();
  auto page = factory.createPage(element, {0, 0, 333, 424});
  EXPECT_EQ(page->getPageIndex(), 3);
  EXPECT_FALSE(page->isThumbnail());
  auto icons = factory.createIcons(element, nullptr);
  // The third icon stands for the slot num asked for beyond the two items.
  ASSERT_EQ(icons.size(), 3u);  // the third with empty infos
  const QovJuce_TypeIcon& first = *icons[0];
  EXPECT_EQ(first.info(QovJuce_TypeIcon::nameInfo).text, "Drive");
  // The name element exists but has no fontsize, so its font size is 0, not 14.
  EXPECT_EQ(first.info(QovJuce_TypeIcon::nameInfo).font.size, 0);
  EXPECT_EQ(first.info(QovJuce_TypeIcon::explanationInfo).font.size, 7);
  EXPECT_EQ(first.getExtra(), 5);
  // The icon's bounds are the target's box raised by 18: y 100 becomes 82, x and size unchanged.
  EXPECT_EQ(first.getBounds(), juce::Rectangle<int>(20, 82, 60, 40));
  EXPECT_EQ(first.getSavedBounds(), first.getBounds());
  // Category 12 is no category: no drop target takes it.
  EXPECT_EQ(first.getCategory(), QovJuce_TypeIcon::kNoCategory);
  EXPECT_EQ(icons[1]->info(QovJuce_TypeIcon::targetInfo).text, "Octave");
  EXPECT_EQ(icons[2]->info(QovJuce_TypeIcon::targetInfo).text, "");
  // The padded icon has no name element at all, so its font falls back to 14.
  EXPECT_EQ(icons[2]->info(QovJuce_TypeIcon::nameInfo).font.size, 14);
  page->setIcons(std::move(icons));
  // The lookup matches the target text regardless of case, testamp finds TestAmp, and returns that
  // item's name.
  EXPECT_EQ(page->findItemName("testamp"), "Drive");
  EXPECT_EQ(page->findItemName("Missing"), "");
}

TEST_F(CatalogTest, ItemsAndThumbnailsPerPageAreBounded) {
  std::string items;
  // Three items on a page whose num asks for 100000.
  for (int i = 0; i < 3; ++i) items += "<item><grp-target>Octave</grp-target></item>";
  auto catalog = write(R"(<c><pages><page page-index="0" num="100000">)" + items +
                       R"(</page><page page-index="1" thumbnail="true" num="0"><thumbnail first-page="2" last-page="3"/></page>
                          <page page-index="2" num="200"><item><grp-target>Octave</grp-target></item></page>
                          <page page-index="3" num="200"/></pages></c>)");
  QovJuce_NomalPageFactory normal(*catalog);
  // The normal factory stops at 256 icons, however large num is.
  EXPECT_EQ(normal.createIcons(*catalog->firstPage(), nullptr).size(), 256u);
  QovJuce_ThumbnailPageFactory thumbnails(*catalog);
  // The second page is the index page, which refers to pages 2 and 3, each with num 200, 400 in
  // all.
  const juce::XmlElement& index = *catalog->nextPage();
  // createPage and createPageInfo come before createIcons, in the same order as in the next test.
  thumbnails.createPage(index, {0, 0, 333, 424});
  thumbnails.createPageInfo(index);
  // The thumbnail factory stops at 256 as well. The two capped requests leave exactly two log
  // lines.
  EXPECT_EQ(thumbnails.createIcons(index, nullptr).size(), 256u);
  EXPECT_EQ(log.lines.size(), 2);
}

TEST_F(CatalogTest, AReferencedPageGivesNumThumbnailsFromItsFirstItem) {
  auto catalog = write(R"(<c><pages><page page-index="0" category-index="5" thumbnail="true" num="2">
      <thumbnail first-page="2" last-page="3" margin-left="10" margin-right="5" margin-item="10" margin-top="30" name-height="12" name-fontsize="6"/></page>
      <page page-index="1" num="1"><item><grp-target>VUMeter</grp-target></item></page>
      <page page-index="2" num="3"><item><name>Oct</name><grp-target>Octave</grp-target></item><item><grp-target>TestAmp</grp-target></item></page>
      <page page-index="3" num="1"/></pages></c>)");
  QovJuce_ThumbnailPageFactory factory(*catalog);
  const juce::XmlElement& element = *catalog->firstPage();
  factory.createPage(element, {0, 0, 333, 424});
  // The page info built from a thumbnail page is the thumbnail settings type; the dynamic_cast
  // proves it.
  auto info = factory.createPageInfo(element);
  auto* settings = dynamic_cast<QovJuce_PageInfoThumbnail*>(info.get());
  ASSERT_NE(settings, nullptr);
  // Page 0 says num 2, which becomes the column count.
  EXPECT_EQ(settings->columns, 2);
  EXPECT_EQ(settings->marginTop, 30);
  auto icons = factory.createIcons(element, nullptr);
  // Page 2's num 3 repeats its first item three times and ignores its second item. Page 3 has no
  // items, so its num 1 gives one empty icon. Page 1 lies outside first-page to last-page and
  // contributes none.
  ASSERT_EQ(icons.size(), 4u);  // three of page 2, one empty of page 3
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(icons[size_t(i)]->info(QovJuce_TypeIcon::nameInfo).text, "Oct");
    // Extra holds the number of the page the icon was taken from. The category comes from the
    // index page, 5, not from the referenced page.
    EXPECT_EQ(icons[size_t(i)]->getExtra(), 2);
    EXPECT_EQ(icons[size_t(i)]->getCategory(), 5);
  }
  EXPECT_EQ(icons[3]->getExtra(), 3);
  // Octave's 60 x 40 thumbnail in a cell of (315 - 15) / 2 = 150: 140 x 100.
  auto& thumbnail = static_cast<QovJuce_TypeIcon_Thumbnail&>(*icons[0]);
  EXPECT_EQ(thumbnail.imageBox, juce::Rectangle<int>(5, 0, 140, 100));
  // x 15 is margin-left 10 plus half the item margin, 5. y is margin-top 30. Height 112 is the
  // picture's 100 plus name-height 12.
  EXPECT_EQ(thumbnail.getBounds(), juce::Rectangle<int>(15, 30, 150, 112));
  // The highlight is the bounds grown by one pixel on every side: 15 - 1, 30 - 1, 150 + 2, 112 +
  // 2.
  EXPECT_EQ(thumbnail.getHighlightRect(), juce::Rectangle<int>(14, 29, 152, 114));
  // Thumbnail pages of categories 9 and 10 have no pictures of their own.
  for (int category : {0, 8, 9, 10}) {
    auto page = juce::parseXML("<page category-index=\"" + juce::String(category) + "\"/>");
    // Categories 0 and 8 both get pictures, so the cut lies between 8 and 9.
    EXPECT_EQ(factory.getUnderlayImage(*page).isValid(), category <= 8) << category;
    EXPECT_EQ(factory.getOverlayImage(*page).isValid(), category <= 8) << category;
  }
}

TEST(ThumbnailLayout, BoxesRowsAndTheRunningY) {
  QovJuce_PageInfoThumbnail s;
  s.columns = 3;
  s.marginLeft = 15;
  s.marginRight = 0;
  s.marginItem = 20;
  s.marginTop = 40;
  s.nameHeight = 10;
  // Cells of 100: D = 80. Wide 100 x 50 (H0 50 < D), tall 50 x 100
  // (H0 200 > D), none, then one more on the second row.
  const auto cells = layoutThumbnails(s, {{100, 50}, {50, 100}, {0, 0}, {100, 100}});
  // One cell per size, even for the empty one.
  ASSERT_EQ(cells.size(), 4u);
  // H0 is the height scaled to the cell's width, 50 for 100 x 50. It stays under D, so the box is
  // D wide and H0 high, centred: (100 - 80) / 2 = 10.
  EXPECT_EQ(cells[0].imageBox, juce::Rectangle<int>(10, 0, 80, 50));
  // H0 200 exceeds D, so the box is D high and the width scales to 50 * 80 / 100 = 40, centred at
  // (100 - 40) / 2 = 30.
  EXPECT_EQ(cells[1].imageBox, juce::Rectangle<int>(30, 0, 40, 80));
  // A zero size gives an empty box at the cell's centre, x 50.
  EXPECT_EQ(cells[2].imageBox, juce::Rectangle<int>(50, 0, 0, 0));
  // The first row's names under its tallest picture.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cells[size_t(i)].nameBox, juce::Rectangle<int>(0, 80, 100, 10)) << i;
  // Targets start at marginLeft 15 plus half the item margin, 10, so x 25. Each column adds 100.
  // The height of 90 is the tallest picture, 80, plus nameHeight 10.
  EXPECT_EQ(cells[0].target, juce::Rectangle<int>(25, 40, 100, 90));
  EXPECT_EQ(cells[1].target, juce::Rectangle<int>(125, 40, 100, 90));
  EXPECT_EQ(cells[2].target, juce::Rectangle<int>(225, 40, 100, 90));
  // The last row: the rest; y grows by 20 / 2 + 80 + 10.
  EXPECT_EQ(cells[3].imageBox, juce::Rectangle<int>(10, 0, 80, 80));
  // 40 + 10 + 80 + 10 = 140.
  EXPECT_EQ(cells[3].target, juce::Rectangle<int>(25, 140, 100, 90));

  // No columns count as one; nothing divides by zero.
  s.columns = 0;
  const auto single = layoutThumbnails(s, {{0, 0}, {10, 0}});
  // With one column each size gets its own row. The first row's tallest picture is 0 high, so the
  // second row lands at 60.
  EXPECT_EQ(single[1].target.getY(), 40 + 10 + 0 + 10);
}

TEST_F(CatalogTest, APageImageHasItsNumberTitleAndItemsInTheCache) {
  auto catalog = write(R"(<c><pages><page page-index="0" num="1">
      <header><name x="60" y="10" width="300" height="40" fontsize="12">TITLE</name><line x="60" y="60" width="300" height="60" fontsize="3"/></header>
      <item><name x="200" y="118" width="300" height="150" fontsize="0">NAME</name><grp-target x="60" y="118" width="60" height="40">Octave</grp-target></item>
      </page></pages></c>)");
  QovJuce_NomalPageFactory factory(*catalog);
  const juce::XmlElement& element = *catalog->firstPage();
  auto page = factory.createPage(element, {0, 0, 333, 424});
  page->setPageInfo(factory.createPageInfo(element));
  page->setIcons(factory.createIcons(element, nullptr));
  // With empty arguments the page still renders a picture the size of its bounds. The page keeps
  // it, so getPageImage returns the same image.
  const juce::Image image = page->renderPageImage({}, {}, {});
  ASSERT_TRUE(image.isValid());
  EXPECT_EQ(image.getBounds(), juce::Rectangle<int>(0, 0, 333, 424));
  EXPECT_EQ(page->getPageImage(), image);

  // Counts the pixels in an area that are more than half opaque.
  auto dark = [&image](juce::Rectangle<int> area) {
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
      for (int x = area.getX(); x < area.getRight(); ++x)
        if (yelt::test::pixel(image, x, y).getAlpha() > 128) ++count;
    return count;
  };
  // "-1-" from x 160 on its baseline 383.
  EXPECT_GT(dark({160, 372, 20, 12}), 0);
  // Nothing below the number's baseline, nor left of x 160 in the next check.
  EXPECT_EQ(dark({150, 385, 40, 10}), 0);
  EXPECT_EQ(dark({140, 360, 19, 30}), 0);
  // The rule from (62, 60) to (300, 60), 3 thick.
  EXPECT_EQ(yelt::test::pixel(image, 150, 60), juce::Colours::black);
  // The title within its box from (62, 10).
  EXPECT_GT(dark({62, 10, 100, 30}), 0);
  // Octave's thumbnail unscaled at (60, 100).
  EXPECT_EQ(yelt::test::pixel(image, 70, 110), juce::Colour(0xff865694));
  // The thumbnail sits at the target's x 60 and its y 118 less 18. Its left edge is exactly at 60.
  EXPECT_NE(yelt::test::pixel(image, 59, 110), juce::Colour(0xff865694));
  // The name from (197, 100), at 14 x 1.6666666 when its size is 0.
  EXPECT_GT(dark({197, 100, 100, 24}), 0);
  // Nothing is drawn above the name's raised box, between y 80 and 98.
  EXPECT_EQ(dark({190, 80, 140, 18}), 0);
}

TEST_F(CatalogTest, APageReleasesOnlyTheCacheReferenceItTook) {
  FlyWeight& cache = *YLazySingleton<FlyWeight>::getInstance();
  // The hub's own reference, which no page may drop.
  cache.acquire("Catalog");  // as the hub holds it
  cache.putImage("Catalog/Kept", "Kept", juce::Image(juce::Image::RGB, 2, 2, true));
  { QovJuce_Page unrendered(0, 0, false); }
  EXPECT_TRUE(cache.getImage("Catalog/Kept", "Kept").isValid());
  {
    QovJuce_Page rendered(0, 0, false);
    rendered.renderPageImage({}, {}, {});
  }
  // Nor must a page that rendered and so took a reference of its own.
  EXPECT_TRUE(cache.getImage("Catalog/Kept", "Kept").isValid());
  // A second page of that number finds the picture rendered once.
  QovJuce_Page first(4, 0, false), second(4, 0, false);
  // juce::Image equality compares the shared pixel data, so the second page reuses the first
  // page's picture rather than drawing its own.
  EXPECT_EQ(first.renderPageImage({}, {}, {}), second.renderPageImage({}, {}, {}));
}

TEST_F(CatalogTest, AThumbnailTooLargeForAPictureHasNone) {
  QovJuce_TypeIcon_Thumbnail thumbnail(nullptr);
  thumbnail.getInfo(QovJuce_TypeIcon::targetInfo)->box = {0, 0, 5000, 10};
  // A box 5000 wide yields no picture, and neither does a negative width.
  EXPECT_FALSE(thumbnail.thumbnailImage().isValid());
  thumbnail.getInfo(QovJuce_TypeIcon::targetInfo)->box = {0, 0, -5, 10};
  EXPECT_FALSE(thumbnail.thumbnailImage().isValid());
  thumbnail.getInfo(QovJuce_TypeIcon::targetInfo)->box = {0, 0, 20, 10};
  // A 20 x 10 box gives a picture 25 wide and 10 high.
  EXPECT_EQ(thumbnail.thumbnailImage().getBounds(), juce::Rectangle<int>(0, 0, 25, 10));
}

}  // namespace
