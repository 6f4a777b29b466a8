/*
 * Supplies a signing component whose container list comes back empty.
 */
#include "clientlib/login/qvoSSVCore.h"

TSimpleSignVerify::TSimpleSignVerify(QObject* owner) : QObject(owner) {}

void TSimpleSignVerify::GetContainerList(TContainerList& list, TSignContainerList)
{
    list.clear();
}
