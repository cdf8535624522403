#pragma once

// What a parameter's drop-down list holds: one line per allowed value, its text for the user
// and the value it stands for. The texts themselves are made by TVorlek (parameter_texts.cpp).

#include <QString>

#include <cstdint>
#include <vector>

struct TParameterValueDesc {
    QString Text;
    uint16_t Value;
};

// Lines in increasing order of value.
using TParameterValueDescList = std::vector<TParameterValueDesc>;
