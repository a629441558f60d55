/*
 * Stores the wizard's callbacks and user pointer under one mutex. Each status update goes to the
 * event callback, or to the error callback when error info comes with it. With no callback stored,
 * the update is dropped.
 */
#include "app/update/cClient.h"

#include <utility>

void cClient::Initialize(DFU_EVENTCALLBACK event, DFU_ERRORCALLBACK error, void* user) {
    std::lock_guard lock(m_mutex);
    eventCallback = event;
    errorCallback = error;
    userData = user;
}

void cClient::Deinitialize() {
    std::lock_guard lock(m_mutex);
    eventCallback = nullptr;
    errorCallback = nullptr;
    userData = nullptr;
}

void cClient::UpdateDeviceStatus(DFU_DEVICE device, DFU_EVENTTYPE type, int param) {
    std::lock_guard lock(m_mutex);
    if (eventCallback) {
        eventCallback(userData, std::move(device), type, param);
    }
}

void cClient::UpdateDeviceStatus(DFU_DEVICE device, DFU_EVENTTYPE type, int param, DFU_ERROR_INFO error) {
    std::lock_guard lock(m_mutex);
    if (errorCallback) {
        errorCallback(userData, std::move(device), type, param, error);
    }
}
