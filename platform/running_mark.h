// SPDX-License-Identifier: MIT
// What a running Kelvane holds on Windows from its start to its end, whatever it does, so that
// its setup and its uninstaller (packaging/windows/kelvane.nsi) leave its files alone meanwhile.
#pragma once

// Two named mutexes: "Kelvane.Running" in the session's namespace, the one that earlier versions
// held alone, and one named with the user's SID in the Global namespace, which the same user's
// setup sees from any session (another logon, a switched user, a remote desktop) and another user's
// does not. The system closes them with the last program that holds them, also on a crash.
class TRunningMark {
 public:
  TRunningMark();
  ~TRunningMark();
  TRunningMark(const TRunningMark&) = delete;
  TRunningMark& operator=(const TRunningMark&) = delete;

 private:
  void* fSessionMutex;
  void* fUserMutex;
};
