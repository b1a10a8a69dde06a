// The splash of the editor's first construction in a process: the first
// editor shows it (unless its host is the own host application, which has
// a face of its own) and closes it when it is built, so it stays up at
// least a second; later editors never show it, whatever their host. Held
// on the stack of the editor's constructor.
//
// Threads: the message thread only (the once-per-process flag is plain).
#pragma once

class YSplash;
class YSplashClock;

class EditorSplash {
 public:
  explicit EditorSplash(bool hostIsOwnApplication);
  // Closes the splash (waiting out its second).
  ~EditorSplash();
  EditorSplash(const EditorSplash&) = delete;
  EditorSplash& operator=(const EditorSplash&) = delete;

  // The clock later splashes wait on; null puts the real one back.
  static void setClock(YSplashClock* clock);

 private:
  YSplash* splash = nullptr;
};
