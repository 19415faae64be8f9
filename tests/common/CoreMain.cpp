/*
 * Parses Google Test flags, arms the case time limit and fresh homes, then runs all tests.
 */
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "CaseTimeLimit.h"
#include "CleanHome.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const TestSupport::CaseTimeLimit caseTimeLimit;
    TestSupport::installCleanHome();
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
