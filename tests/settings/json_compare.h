#pragma once
// QCOMPARE for JSON values: compares their text, so a failure shows both.
#include <QString>
#include <QTest>
#include <nlohmann/json.hpp>

#define JCOMPARE(actual, expected)                                          \
    QCOMPARE(QString::fromStdString(nlohmann::ordered_json(actual).dump()), \
             QString::fromStdString(nlohmann::ordered_json(expected).dump()))
