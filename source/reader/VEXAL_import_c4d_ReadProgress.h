// How the reader shows its progress and learns that the user wants to stop. The driver
// hands one to Loader::LoadScene (the status bar and Escape); without one the reader
// reads to the end and shows nothing. Its own header, so that the builders' progress
// can implement it without seeing the reader.
#pragma once

#include <cstdint>

class ReadProgress {
 public:
  virtual ~ReadProgress() = default;
  // A stage of reading (its status text id) begins, and ends.
  virtual void BeginStage(int32_t statusTextId) = 0;
  virtual void EndStage() = 0;
  // Polled every thousand records or so; true stops the read with HOST_FILEERROR_USERBREAK.
  virtual bool StopRequested() = 0;
  // The share of the file read so far, 0 to 100.
  virtual void ShowPercent(int32_t percent) = 0;
};
