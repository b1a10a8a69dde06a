// What each library of the test-module family is. The numbers are shared by
// the build (one library per kind) and the module source.
#pragma once

#define YELT_KIND_FS_CHK_IN 1
#define YELT_KIND_FS_CHK_IN_DOUBLE 2
#define YELT_KIND_FS_CHK_OUT 3
#define YELT_KIND_IN_MASTER 4
#define YELT_KIND_OUT_MASTER 5
#define YELT_KIND_VU_METER 6
#define YELT_KIND_TUNER 7
#define YELT_KIND_MN2STE 8
#define YELT_KIND_STE2MN 9
#define YELT_KIND_PU_SELECT 10
#define YELT_KIND_PATCH_LVL 11
#define YELT_KIND_AMP 12
#define YELT_KIND_CABI 13
#define YELT_KIND_MIC 14
#define YELT_KIND_ALL_PARAMS 15
#define YELT_KIND_TWO_IN_TWO_OUT 16
#define YELT_KIND_BAD_PINS 17
#define YELT_KIND_CHAIN_MIX 18
#define YELT_KIND_NEGATIVE_PARAMS 19
#define YELT_KIND_GET_INTERFACE_ONLY 20
#define YELT_KIND_BOTH_EXPORTS 21
#define YELT_KIND_NO_EXPORT 22
#define YELT_KIND_REFUSES 23
#define YELT_KIND_BAD_MAGIC 24
#define YELT_KIND_THROWS 25
#define YELT_KIND_FP_CHANGE 26

#ifdef __cplusplus
namespace testmodules {

enum class Kind : int {
  fsChkIn = YELT_KIND_FS_CHK_IN,
  fsChkInDouble = YELT_KIND_FS_CHK_IN_DOUBLE,
  fsChkOut = YELT_KIND_FS_CHK_OUT,
  inMaster = YELT_KIND_IN_MASTER,
  outMaster = YELT_KIND_OUT_MASTER,
  vuMeter = YELT_KIND_VU_METER,
  tuner = YELT_KIND_TUNER,
  mn2ste = YELT_KIND_MN2STE,
  ste2mn = YELT_KIND_STE2MN,
  puSelect = YELT_KIND_PU_SELECT,
  patchLvl = YELT_KIND_PATCH_LVL,
  amp = YELT_KIND_AMP,
  cabi = YELT_KIND_CABI,
  mic = YELT_KIND_MIC,
  allParams = YELT_KIND_ALL_PARAMS,
  twoInTwoOut = YELT_KIND_TWO_IN_TWO_OUT,
  badPins = YELT_KIND_BAD_PINS,
  chainMix = YELT_KIND_CHAIN_MIX,
  negativeParams = YELT_KIND_NEGATIVE_PARAMS,
  getInterfaceOnly = YELT_KIND_GET_INTERFACE_ONLY,
  bothExports = YELT_KIND_BOTH_EXPORTS,
  noExport = YELT_KIND_NO_EXPORT,
  refuses = YELT_KIND_REFUSES,
  badMagic = YELT_KIND_BAD_MAGIC,
  throws = YELT_KIND_THROWS,
  fpChange = YELT_KIND_FP_CHANGE,
};

}  // namespace testmodules
#endif
