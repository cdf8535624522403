#pragma once

// Tests of the HID layers run on the stand-in library, loaded by path like the real one.

#include "hidstub/hid_stub_control.h"
#include "links/hid/hid_library.h"
#include "links/hid/hid_main.h"

#include <gtest/gtest.h>

#include <QByteArray>

class HidStubTest : public testing::Test {
  protected:
    void SetUp() override {
        HidStub::Reset();
        HidLibraryTesting::UseLibrary(VORLEK_HIDSTUB_PATH);
    }
    void TearDown() override {
        FreeHidMain();
        HidLibraryTesting::UseLibrary(nullptr);
    }
};

inline HidStub::TBytes StubBytes(const QByteArray& Bytes) {
    return HidStub::TBytes(Bytes.begin(), Bytes.end());
}

inline QByteArray FromStub(const HidStub::TBytes& Bytes) {
    return QByteArray(reinterpret_cast<const char*>(Bytes.data()), static_cast<int>(Bytes.size()));
}
