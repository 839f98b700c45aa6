#include "scanner/Quarl3Client.h"

#include <json/json.h>

#include "scanner/BlockingQueue.h"

CQuarl3Client::CQuarl3Client() : triggers_(std::make_unique<BlockingQueue<Json::Value>>(kTriggerQueueBound)) {}

CQuarl3Client::~CQuarl3Client() = default;
