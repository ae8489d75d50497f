// A small management query: connect to a namespace, run "SELECT * FROM " and a class name, and step
// through the results. Each result is kept as its text form, and properties are read from that text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "discovery/WMIBaseHeaders.h"
#include "platform/Times.h"
#include "platform/Wbem.h"

class TWMIBase {
 public:
  TWMIBase();
  virtual ~TWMIBase();
  TWMIBase(const TWMIBase&) = delete;
  TWMIBase& operator=(const TWMIBase&) = delete;

  std::shared_ptr<platform::WbemServices> WMIServices() const { return LocalVariables.Services; }
  bool Active() const { return LocalVariables.Active; }
  // True connects, runs the query and loads the first instance; false forgets the results.
  virtual void SetActive(bool Value);
  const std::vector<std::string>& AllProperties() const { return LocalVariables.AllProperties; }
  int32_t ObjectsCount() const { return LocalVariables.ObjectsCount; }
  bool Connected() const { return LocalVariables.Connected; }
  const std::string& Host() const { return LocalVariables.Host; }
  void SetHost(const std::string& Value) { LocalVariables.Host = Value; }
  int32_t ObjectIndex() const { return LocalVariables.ObjectIndex; }
  // Selects and loads instance Value (from 1); raises EWMIException when it cannot.
  void SetObjectIndex(int32_t Value);
  // The current instance's Caption; empty when there is none.
  std::string ComponentCaption();
  bool CoInitialize() const { return LocalVariables.CoInitialize; }
  void SetCoInitialize(bool Value) { LocalVariables.CoInitialize = Value; }
  // Where connections come from; this machine's disk list unless set.
  void SetLocator(std::shared_ptr<platform::WbemLocator> Value) { Locator = std::move(Value); }

  virtual std::string WMIClass() const = 0;
  virtual std::string WMINamespace() const = 0;

 protected:
  virtual void DataClear();
  virtual void DataLoad();

  // The current instance's property Name as text; empty when it is missing.
  std::string PropertyText(const std::string& Name) const;
  // 0 when missing, 666 when the text is not a number.
  int64_t PropertyInteger(const std::string& Name) const;
  // False when missing; raises EWMIException for a text that is not a Boolean.
  bool PropertyBoolean(const std::string& Name) const;
  // Every doubled backslash made single.
  std::string PropertyUnescaped(const std::string& Name) const;
  // The date part of a date-time text (yyyymmdd...); 0 when missing; raises EWMIException when malformed.
  platform::TDateTime PropertyDate(const std::string& Name) const;

 private:
  void Connect();

  struct TLocalVariables {
    std::shared_ptr<platform::WbemServices> Services;
    bool Active = false;
    std::vector<std::string> AllProperties;
    int32_t ObjectsCount = 0;
    bool Connected = false;
    std::string Host = ".";
    int32_t ObjectIndex = 0;
    std::string ComponentCaption;
    bool CoInitialize = false;
  } LocalVariables;
  std::shared_ptr<platform::WbemLocator> Locator;
};
