// A configuration store of the test's own (ConfigFixture) and no printed pages before or after
// the test; the printer folder the test may name through TESSELLAN_PRINTER_DIR is forgotten.
#pragma once

#include <cstdlib>

#include "platform/testing/printer.h"
#include "tests/platform/config_fixture.h"

class PrinterFixture : public ConfigFixture {
  protected:
    void SetUp() override {
        ConfigFixture::SetUp();
        platform::testing::ForgetPrintedPages();
    }
    void TearDown() override {
        unsetenv("TESSELLAN_PRINTER_DIR");
        platform::testing::ForgetPrintedPages();
        ConfigFixture::TearDown();
    }
};
