// The import run's texts held against those that the printer's documentation and the
// factory give (tests/data/messages.tsv), so that a change of a constant in src/ fails
// here; the runs' own tests show that each ending shows its constant.

#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "import/import_run.h"
#include "support/documented.h"

namespace tavrin {
namespace {

struct NamedConstant {
  const char* Name;  // in messages.tsv
  const char16_t* Text;
};

void PrintTo(const NamedConstant& c, std::ostream* os) { *os << c.Name; }

class ImportText : public ::testing::TestWithParam<NamedConstant> {};

TEST_P(ImportText, IsTheDocumentedText) {
  EXPECT_EQ(ToUtf8(GetParam().Text), testing::DocumentedText(GetParam().Name));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, ImportText, ::testing::Values(
    NamedConstant{"link_messages::NotConnected",     import_messages::NotConnected},
    NamedConstant{"link_messages::OpenFailed",       import_messages::OpenFailed},
    NamedConstant{"import_messages::FolderEmpty",    import_messages::FolderEmpty},
    NamedConstant{"import_messages::TransferFailed", import_messages::TransferFailed},
    NamedConstant{"import_messages::NothingFound",   import_messages::NothingFound},
    NamedConstant{"import_messages::Success",        import_messages::Success},
    NamedConstant{"import_messages::SyncFailed",     import_messages::SyncFailed}),
    [](const auto& row) {
      const std::string name = row.param.Name;
      return name.substr(name.find("::") + 2);
    });
// clang-format on

}  // namespace
}  // namespace tavrin
