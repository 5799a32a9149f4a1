#pragma once

// Case tables. A row is a struct whose first member is `const char* name`: the name, and
// nothing of the row's values, names the test (ctest -R finds it in every build), and it is
// what a failure prints for the row.
//
//   struct FeldFall { const char* name; ... };
//   QUELVOR_ROW_PRINTER(FeldFall)
//   INSTANTIATE_TEST_SUITE_P(Fields, FeldHolenTest, ::testing::Values(...),
//   quelvor::test::RowName());

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace quelvor::test {

// The name generator of every case table.
struct RowName
{
    template <typename Row> std::string operator()(const testing::TestParamInfo<Row>& info) const
    {
        return info.param.name;
    }
};

} // namespace quelvor::test

// Declares, beside a row type, that a row prints as its name.
#define QUELVOR_ROW_PRINTER(Row)                                                                   \
    [[maybe_unused]] void PrintTo(const Row& row, std::ostream* os)                                \
    {                                                                                              \
        *os << row.name;                                                                           \
    }
