// SPDX-License-Identifier: MIT
// What the RDM window's logic asks of the main window: the RDM port of the running output, or
// why there is none; and the word that the output opened, closed or changed.
#pragma once

#include <string>

#include "rdm/rdm_port.h"

class IRdmOutput {
 public:
  virtual ~IRdmOutput() = default;
  // The port of the running output: the open DMX Pro widget, or the running Art-Net output's
  // nodes; null for any other output, and while none runs.
  virtual IRdmPort* RdmPort() = 0;
  // Why RdmPort() is null, in plain words for the RDM window: what to open first, or why the
  // chosen output carries no RDM. Empty while it is not, unless the port itself learnt why
  // nothing will answer (a DMX Pro widget without RDM firmware).
  virtual std::string RdmUnavailable() const = 0;
};

class IRdmListener {
 public:
  virtual ~IRdmListener() = default;
  // The running output is about to stop: its port still takes a last request (an identify
  // turned off, say), whose answer is not waited for.
  virtual void RdmOutputEnding() = 0;
  // The output opened, closed, or changed its adapter: a request that is out has no answer to
  // wait for any more.
  virtual void RdmOutputChanged() = 0;
};
