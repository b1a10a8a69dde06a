// The patch page's bank list painted with 1000 banks, scrolled to the
// middle, against the same list with 16 banks scrolled to show the same
// number of cells at the same offsets: the floor is the visible cells'
// own drawing, so the ratio is what the list's length costs a paint.
// Goal: at most 1.5 times the floor.
//
// Beside it, building the catalog section on a generated 99-page catalog:
// the first editor of a process (each iteration on a fresh image cache, so
// every page picture is drawn) and a second editor while the first one is
// open (the page pictures come from the cache). Reported, no goal.
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/paired_timing.h"
#include "bench/support/ratio_goal.h"
#include "plugin/core/controller/EditorControllerLink.h"
#include "plugin/core/controller/InstContMesBase.h"
#include "plugin/core/foundation/FlyWeight.h"
#include "plugin/core/foundation/QovJuce_CatalogXml.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/core/graph/TypeResources.h"
#include "plugin/editor/EditableTable.h"
#include "plugin/editor/SectionCatalog.h"

namespace {

constexpr double kGoal = 1.5;

// The bank list as the patch page sets it up: one column of 228 beside its
// bar, 107 pixels high, the selected bank scrolled into view.
void setUpBankList(EditableTable& table, int banks, int selected) {
  table.numColumns = 1;
  table.numRows = banks;
  table.showVerticalBar = true;
  table.setRowHeights();
  table.setColumnWidths(228);
  table.setBounds(0, 0, 244, 107);
  table.build();
  for (int i = 0; i < banks; ++i) table.setCellText(i, 0, "Bank " + juce::String(i + 1));
  table.selectCell(selected, 0);
  table.scrollToSelected();
}

void LongListVsShortList(benchmark::State& state) {
  EditableTable longList;
  EditableTable shortList;
  setUpBankList(longList, 1000, 500);
  setUpBankList(shortList, 16, 8);
  juce::Image longScreen(juce::Image::RGB, 244, 107, true);
  juce::Image shortScreen(juce::Image::RGB, 244, 107, true);
  juce::Graphics onLong(longScreen);
  juce::Graphics onShort(shortScreen);
  const auto times = bench_support::time_against_floor(state, [&] { longList.paint(onLong); },
                                                       [&] { shortList.paint(onShort); });
  times.set_counters(state, "rows_1000", "rows_16");
  benchmark::DoNotOptimize(longScreen.getPixelAt(1, 1));
  benchmark::DoNotOptimize(shortScreen.getPixelAt(1, 1));
}
BENCHMARK(LongListVsShortList);

// Every catalog type has a 60 x 40 thumbnail drawn here.
class CatalogResources : public TypeResources {
 public:
  CatalogResources() : thumb(juce::Image::ARGB, 60, 40, true) {
    juce::Graphics g(thumb);
    g.setColour(juce::Colour(0xff406080));
    g.fillRoundedRectangle(thumb.getBounds().toFloat(), 4.0f);
  }
  std::optional<std::string> readTypeDescription(const std::string&) override {
    return "<EfxType><Total><Thumb>Thumb</Thumb></Total></EfxType>";
  }
  void referenceTypeImages(const std::string&) override {}
  void releaseTypeImages(const std::string&) override {}
  juce::Image loadTypeImage(const std::string&, const std::string& name) override {
    return name == "Thumb" ? thumb : juce::Image();
  }

 private:
  juce::Image thumb;
};

class SilentController : public EditorControllerLink {
 public:
  int dispatchCommand(int, int, int, int, void*) override { return InstCommand::kFailure; }
  void sendInstContMes(InstContMesBase* message) override { const juce::Message::Ptr dropped(message); }
  void setEditorOpen(bool) override {}
  void setTunerPageShown(bool) override {}
};

// An index page, then 98 pages of two items each over nine categories.
std::string generatedCatalog() {
  std::string text = "<catalog><pages>"
      "<page page-index=\"0\" category-index=\"0\" thumbnail=\"true\" num=\"3\">"
      "<header><name x=\"60\" y=\"10\" width=\"260\" height=\"30\" fontsize=\"12\" fontfamily=\"Arial\">Index</name></header>"
      "<thumbnail first-page=\"1\" last-page=\"12\" margin-left=\"50\" margin-right=\"10\" margin-item=\"10\""
      " margin-top=\"50\" margin-frame=\"2\" name-height=\"16\" name-fontsize=\"6\" name-fontfamily=\"Arial\""
      " name-pos=\"bottom\"/></page>";
  for (int page = 1; page < 99; ++page) {
    const std::string number = std::to_string(page);
    text += "<page page-index=\"" + number + "\" category-index=\"" + std::to_string(page % 9) + "\" num=\"2\">"
            "<header><name x=\"60\" y=\"10\" width=\"280\" height=\"30\" fontsize=\"12\" fontfamily=\"Arial\">Page " +
            number + "</name><line x=\"60\" y=\"34\" width=\"280\" height=\"34\" fontsize=\"1\"/></header>";
    for (int item = 0; item < 2; ++item) {
      const std::string y = std::to_string(68 + item * 100);
      const std::string type = "Type" + number + "_" + std::to_string(item);
      text += "<item><name x=\"70\" y=\"" + y + "\" width=\"210\" height=\"90\" fontsize=\"9\" fontfamily=\"Arial\">" +
              type + "</name><grp-target x=\"60\" y=\"" + std::to_string(90 + item * 100) +
              "\" width=\"60\" height=\"40\">" + type + "</grp-target><explanation x=\"130\" y=\"" +
              std::to_string(90 + item * 100) +
              "\" width=\"180\" height=\"48\" fontsize=\"7\" fontfamily=\"Arial\">A generated type of the catalog's "
              "own.</explanation><effect-index>0</effect-index></item>";
    }
    text += "</page>";
  }
  return text + "</pages></catalog>";
}

struct CatalogSetting {
  CatalogSetting() {
    setProcessTypeResources(&resources);
    file.getFile().replaceWithText(juce::String(generatedCatalog()));
  }
  ~CatalogSetting() {
    setProcessTypeResources(nullptr);
    YLazySingleton<FlyWeight>::deleteInstance();
  }
  std::unique_ptr<SectionCatalog> build() {
    return std::make_unique<SectionCatalog>(controller, std::make_unique<QovJuce_CatalogXml>(file.getFile()));
  }
  CatalogResources resources;
  SilentController controller;
  juce::TemporaryFile file{".xml"};
};

void CatalogFirstEditor(benchmark::State& state) {
  CatalogSetting setting;
  std::size_t pages = 0;
  for (auto _ : state) {
    state.PauseTiming();
    YLazySingleton<FlyWeight>::deleteInstance();
    YLazySingleton<FlyWeight>::getInstance();
    state.ResumeTiming();
    auto section = setting.build();
    pages = section->getPages().size();
    state.PauseTiming();
    section.reset();
    state.ResumeTiming();
  }
  state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(CatalogFirstEditor)->Unit(benchmark::kMillisecond)->Iterations(3);

void CatalogSecondEditor(benchmark::State& state) {
  CatalogSetting setting;
  YLazySingleton<FlyWeight>::getInstance();
  const auto first = setting.build();
  std::size_t pages = 0;
  for (auto _ : state) {
    auto second = setting.build();
    pages = second->getPages().size();
    state.PauseTiming();
    second.reset();
    state.ResumeTiming();
  }
  state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(CatalogSecondEditor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const juce::ScopedJuceInitialiser_GUI juce;
  return bench_support::run_for_ratio_goal(argc, argv, "LongListVsShortList",
                                           "bank list paint, 1000 banks scrolled to the middle / 16 banks",
                                           "1000-bank list paint within 1.5 x the 16-bank list", kGoal);
}
