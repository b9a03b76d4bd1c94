/*
 * Resolves one browsed DNS-SD instance and keeps the latest host name, port and TXT record it
 * reports. ResolveWithTimeout starts a resolve through a Resolver handler that runs on the
 * "Bonjour" thread, and resolveReply routes each reply into HandleResolveReply. Stop detaches the
 * Resolver under its process lock before giving back the reference. Reply fields are written under
 * the data mutex and read through copying getters, while the delegate pointer is atomic so it can
 * be swapped from another thread.
 */
#include "core/Network/Bonjour/Service.h"

#include <arpa/inet.h>

#include <cstdio>

namespace Bonjour {

Service::Delegate Service::Delegate::Null;

Service::Service(std::string domain, std::string type, std::string name)
    : mDomain(std::move(domain)), mType(std::move(type)), mName(std::move(name)) {}

Service::~Service() {
  Stop();
}

void Service::SetDelegate(Delegate* delegate) {
  mDelegate.store(delegate ? delegate : &Delegate::Null, std::memory_order_release);
}

void Service::ResolveWithTimeout(int /*timeoutMs*/) {
  if (mResolver)
    return;
  mResolved.store(false, std::memory_order_release);
  // This pointer holds the one reference; when Stop resets it the count reaches zero and the
  // handler is queued for deletion on the "Bonjour" thread.
  boost::intrusive_ptr<Resolver> resolver(new Resolver(this));
  // A failed start shows as a missing reference, which Activate reports.
  DNSServiceResolve(resolver->GetServiceRefAddress(), 0, 0, mName.c_str(), mType.c_str(), mDomain.c_str(),
                    &Resolver::resolveReply, resolver.get());
  resolver->Activate();
  mResolver = std::move(resolver);
}

void Service::Stop() {
  if (!mResolver)
    return;
  // Detaching must come first: the handler stays in the thread's list until deleted, and a reply
  // processed meanwhile would otherwise still call into this service.
  mResolver->Detach();
  mResolver.reset();
  mDelegate.load(std::memory_order_acquire)->NetServiceDidStop(this);
}

std::string Service::GetHostName() const {
  std::lock_guard<std::mutex> guard(mDataMutex);
  return mHostName;
}

uint16_t Service::GetPort() const {
  std::lock_guard<std::mutex> guard(mDataMutex);
  return mPort;
}

std::vector<uint8_t> Service::GetTXTRecord() const {
  std::lock_guard<std::mutex> guard(mDataMutex);
  return mTXTRecord;
}

ServiceInfo Service::GetInfo() const {
  std::lock_guard<std::mutex> guard(mDataMutex);
  return ServiceInfo(mDomain, mType, mName, mHostName, mPort, mTXTRecord, IsResolved());
}

void Service::HandleResolveReply(DNSServiceErrorType errorCode, const char* hostTarget, uint16_t networkPort,
                                 uint16_t txtLength, const unsigned char* txtRecord) {
  // On failure the stored fields and the resolved flag keep their earlier values.
  if (errorCode != kDNSServiceErr_NoError) {
    mDelegate.load(std::memory_order_acquire)->NetServiceDidNotResolve(this);
    std::printf("DNSServiceResolve Error #%d\n", static_cast<int>(errorCode));
    std::fflush(stdout);
    return;
  }
  {
    std::lock_guard<std::mutex> guard(mDataMutex);
    mHostName = hostTarget ? hostTarget : "";
    // The bytes 0x1F 0x90 on the wire give 8080 here whatever the host's byte order.
    mPort = ntohs(networkPort);
    if (txtRecord)
      mTXTRecord.assign(txtRecord, txtRecord + txtLength);
    else
      mTXTRecord.clear();
    // The flag is set inside the lock so GetInfo, which reads it under the same lock, never pairs
    // resolved with stale fields.
    mResolved.store(true, std::memory_order_release);
  }
  mDelegate.load(std::memory_order_acquire)->NetServiceDidResolveAddress(this);
}

void Service::Resolver::Detach() {
  std::lock_guard<std::mutex> processing(mProcessLock);
  mService = nullptr;
}

void DNSSD_API Service::Resolver::resolveReply(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType errorCode,
                                               const char*, const char* hostTarget, uint16_t port, uint16_t txtLength,
                                               const unsigned char* txtRecord, void* context) {
  // Runs inside DNSServiceProcessResult, with the process lock held.
  auto* resolver = static_cast<Resolver*>(context);
  if (resolver->mService)
    resolver->mService->HandleResolveReply(errorCode, hostTarget, port, txtLength, txtRecord);
}

} // namespace Bonjour
