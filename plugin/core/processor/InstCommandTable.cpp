/*
 * Looks up each command number in a constant array indexed by that number, so a lookup is one
 * bounds check plus an index. dispatch applies a row's guards in a fixed order: an unknown number
 * or empty slot, then a null data pointer, then a missing processor, and only then the handler.
 * Because the pointer rule comes before the processor rule, a command with a null pointer gives
 * its fixed answer even when there is no processor. The table is constexpr and never written, so
 * every caller shares it without a lock.
 */
#include "plugin/core/processor/InstCommandTable.h"

#include <array>

namespace InstCommandTable {
namespace {

using namespace InstCommands;
// Short names let each row read as: handler, answer for a null pointer, and whether a processor is
// needed.
constexpr NullPointer none = NullPointer::notTaken;
constexpr NullPointer fails = NullPointer::answersFailure;
constexpr NullPointer succeeds = NullPointer::answersSuccess;
// dsp marks a row that needs a processor; any marks one that runs without it.
constexpr bool dsp = true;
constexpr bool any = false;

// Row i must be command i. Listing more rows than InstCommand::count fails to compile. Rows left
// out at the end get the member defaults, so their run is null and dispatch answers kFail, just as
// for row 37.
constexpr std::array<Row, InstCommand::count> kRows = {{
    /* 0 */ {isTunerPageShown, none, any},
    /* 1 */ {markPatchEdited, none, any},
    /* 2 */ {noOperation, none, any},
    /* 3 */ {clearPatchEdited, none, any},
    /* 4 */ {isPatchEdited, none, any},
    /* 5 */ {loadCombination, fails, dsp},
    /* 6 */ {isStoredPatchCurrent, none, dsp},
    /* 7 */ {getAmpModelTypeUI, fails, dsp},
    /* 8 */ {removeAmpModelItems, none, dsp},
    /* 9 */ {fillFxChain, fails, dsp},
    /* 10 */ {fillFxChainTopLevel, fails, dsp},
    /* 11 */ {fillEditedFxChain, fails, dsp},
    /* 12 */ {insertItem, fails, dsp},
    /* 13 */ {removeItem, none, dsp},
    /* 14 */ {moveItem, none, dsp},
    /* 15 */ {selectItem, none, dsp},
    /* 16 */ {getSelectedItem, none, dsp},
    /* 17 */ {testConnection, fails, dsp},
    /* 18 */ {connect, fails, dsp},
    /* 19 */ {disconnect, fails, dsp},
    /* 20 */ {setOutputFlag, fails, dsp},
    /* 21 */ {isOutputFlagClear, fails, dsp},
    /* 22 */ {getPatchLevelKnob, fails, dsp},
    /* 23 */ {getMasterLevelKnob, fails, dsp},
    /* 24 */ {getPatchName, fails, dsp},
    /* 25 */ {getPatchLevel, none, dsp},
    /* 26 */ {setPatchLevel, none, dsp},
    /* 27 */ {getMasterLevel, none, dsp},
    /* 28 */ {setMasterLevel, none, dsp},
    /* 29 */ {getPatchLevelText, succeeds, dsp},
    /* 30 */ {getMasterLevelText, succeeds, dsp},
    /* 31 */ {readInputLevel, succeeds, dsp},
    /* 32 */ {readOutputLevel, succeeds, dsp},
    /* 33 */ {getPickupSelect, none, dsp},
    /* 34 */ {setPickupSelect, none, dsp},
    /* 35 */ {getInputSource, none, dsp},
    /* 36 */ {setInputSource, none, dsp},
    /* 37 */ {nullptr, none, any},
    /* 38 */ {readVuLevel, succeeds, dsp},
    /* 39 */ {getTunerLib, fails, any},
    /* 40 */ {getCurrentBank, none, any},
    /* 41 */ {getCurrentProgram, none, dsp},
    /* 42 */ {getBankNames, fails, any},
    /* 43 */ {getPatchNames, fails, any},
    /* 44 */ {selectBankAndPatch, none, any},
    /* 45 */ {moveBank, none, any},
    /* 46 */ {movePatch, none, dsp},
    /* 47 */ {getBankFolder, fails, any},
    /* 48 */ {renameCurrentBank, fails, any},
    /* 49 */ {renamePatch, fails, dsp},
    /* 50 */ {storePatch, none, dsp},
    /* 51 */ {setBankFolder, fails, any},
    /* 52 */ {importPatchFile, fails, dsp},
    /* 53 */ {exportPatchFile, fails, any},
    /* 54 */ {importBankFile, fails, any},
    /* 55 */ {exportBankFile, fails, any},
    /* 56 */ {initEditedPatch, none, dsp},
    /* 57 */ {initStoredPatch, none, dsp},
    /* 58 */ {createBank, none, any},
    /* 59 */ {deleteBank, none, any},
    /* 60 */ {isValidBank, none, any},
    /* 61 */ {getMeterFloor, none, dsp},
    /* 62 */ {selectStoredPatch, none, dsp},
    /* 63 */ {setBypassMode, none, dsp},
    /* 64 */ {getBypassMode, none, dsp},
    /* 65 */ {isActiveInstance, none, any},
    /* 66 */ {makeActiveInstance, none, any},
    /* 67 */ {getAssigner, fails, any},
    /* 68 */ {getVendorIO, fails, any},
    /* 69 */ {findCatalogName, fails, any},
    /* 70 */ {applyExternalCtrl, succeeds, any},
    /* 71 */ {getChainItem, fails, dsp},
    /* 72 */ {getChainPosition, fails, dsp},
    /* 73 */ {isAmpModelAt, none, dsp},
    /* 74 */ {reflectControlToHost, fails, any},
}};

}  // namespace

// count itself is one past the last row, so both negative numbers and count are rejected.
const Row* find(int command) {
  if (command < 0 || command >= InstCommand::count) return nullptr;
  return &kRows[static_cast<std::size_t>(command)];
}

int dispatch(const InstCommandCall& call, int command) {
  const Row* row = find(command);
  // An unknown number and an empty slot both answer kFail before data or the processor is looked
  // at.
  if (!row || !row->run) return kFail;
  // For example, command 31 with null data answers kOk and command 5 answers kFail, and neither
  // handler is called. notTaken rows fall through, so their handlers get whatever data holds, null
  // included.
  if (!call.data && row->pointer != NullPointer::notTaken)
    return row->pointer == NullPointer::answersSuccess ? kOk : kFail;
  // Checked only after the pointer rule, so command 29 with null data and no processor still
  // answers kOk. Handlers on dsp rows can therefore use call.processor without testing it.
  if (row->needsProcessor && !call.processor) return kFail;
  // The handler's value is returned unchanged; some handlers answer levels, indices or modes
  // rather than kOk or kFail.
  return row->run(call);
}

}  // namespace InstCommandTable
