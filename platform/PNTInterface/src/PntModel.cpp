/*
 * Accepts the model's settings and requests without acting on them: output arrays stay as the
 * caller filled them, and CalTranxMatrix answers true without reading its inputs. The mode is the
 * one value kept between calls.
 */
#include "PNTInterface/PntModel.h"

CPntModel::~CPntModel() = default;

void CPntModel::GetLevelValues(double*, int) {}
bool CPntModel::CalTranxMatrix(const double*, double*) { return true; }
void CPntModel::GetQVCMatrix(double*, int) {}
void CPntModel::SetCounter(const double*, int) {}
void CPntModel::SetLevelLimits(const double*, int) {}
void CPntModel::UpdateLevel1Parameters(const double*, int) {}
void CPntModel::UpdateLevel2Parameters(const double*, int) {}
void CPntModel::UpdateQVCParameters(const double*, int) {}
void CPntModel::SetTimeInterval(double) {}
void CPntModel::UpdateSFactors(const double*, int) {}
void CPntModel::SetDynamicParameters(const double*) {}

// A negative argument leaves the stored mode alone, so set_iMMode(-1) works as a query.
int CPntModel::set_iMMode(int mode) {
    if (mode >= 0) mode_ = mode;
    return mode_;
}
