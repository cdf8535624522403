#pragma once

// An ESC's settings as a link would have read them from a setup section.

#include "foundation/settings/vorlek.h"
#include "foundation/settings/setup_section_builder.h"

#include <gtest/gtest.h>

inline TVorlek ReadEsc(const TeeSetupVorlek32& Section) {
    TVorlek V;
    EXPECT_EQ(V.ReadSetupBytes(setup_builder::Bytes(Section), false), _SetupReadSuccess)
        << V.GetlastErrorMsg().toStdString();
    return V;
}
