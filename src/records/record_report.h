#pragma once
// The shift leader's page: one self-contained HTML file (inline SVG, no scripts, nothing
// fetched from elsewhere) built from the records one row at a time.

#include <string>

#include "records/records.h"

namespace tavrin::records {

class ShiftReport {
 public:
  void Add(const RecordRow& row);
  std::string Html(const std::string& title) const;

 private:
  struct Impl;
  struct ImplDeleter {
    void operator()(Impl* impl) const;
  };
  std::unique_ptr<Impl, ImplDeleter> impl_;
  Impl& State();
};

}  // namespace tavrin::records
