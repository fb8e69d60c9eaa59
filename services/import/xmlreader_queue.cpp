#include <algorithm>
#include <iterator>

#include "services/import/xmlreader_internal.h"

namespace hx {

using xml_detail::dropPrepared;

// The hand-over queue of threaded reading; how it runs is told beside its class (xmlreader_internal.h).

bool TXmlStreamReader::Queue::push(Item* items, size_t count, std::vector<Item>& spent) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (size_t i = 0; i < count; ++i) {
    if (!stopped_ && !prepFailed_ && items_.size() >= kQueuedRecords) {
      readerWaits_ = true;
      readerCv_.wait(lock, [&] { return stopped_ || prepFailed_ || items_.size() <= kQueuedRecords / 2; });
      readerWaits_ = false;
    }
    if (stopped_ || prepFailed_)
      return false;
    items_.push_back(std::move(items[i]));
    // A prepared item with nothing before it still to prepare is ready at once.
    if (!preparer_ || (items_.back().prepared && ready_ + 1 == items_.size())) {
      ready_ = items_.size();
      if (consumerWaits_ && (ready_ >= kConsumerWake || readyRun()))
        consumerCv_.notify_one();
    } else if (preparerWaits_ && preparerDue()) {
      preparerCv_.notify_one();
    }
  }
  spent.swap(recycled_);
  return true;
}

void TXmlStreamReader::Queue::finish(std::exception_ptr error) {
  std::lock_guard<std::mutex> lock(mutex_);
  readerDone_ = true;
  readError_ = error;
  if (!preparer_)
    ready_ = items_.size();
  preparerCv_.notify_all();
  consumerCv_.notify_all();
}

void TXmlStreamReader::Queue::prepareAll(const std::function<void(TXmlNode&)>& prepare) {
  std::vector<std::pair<TXmlNode*, bool>> batch;
  std::vector<Item> spent;
  std::vector<TXmlNode*> stack;
  size_t done = 0;
  std::exception_ptr error;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      for (size_t i = 0; i < done; ++i)
        items_[ready_ + i].preparedThere = batch[i].second;
      ready_ += done;
      preparing_ = 0;
      if (!readerDone_) {
        for (Item& item : spent)
          recycled_.push_back(std::move(item));
        spent.clear();
      }
      if (error) {
        prepFailed_ = true;
        prepError_ = error;
        readerCv_.notify_all();
        consumerCv_.notify_all();
        return;
      }
      if (consumerWaits_ && (ready_ >= kConsumerWake || final() || readyRun()))
        consumerCv_.notify_one();
      if (!stopped_ && !readerDone_ && waiting() == 0) {
        preparerWaits_ = true;
        preparerCv_.wait(lock, [&] { return stopped_ || readerDone_ || preparerDue(); });
        preparerWaits_ = false;
      }
      if (stopped_ || waiting() == 0)
        return;  // waiting() == 0 here: the reading ended and everything is prepared
      if (spent.empty())
        spent.swap(returned_);
      preparing_ = std::min(waiting(), kBatch);
      batch.clear();
      for (size_t i = ready_; i < ready_ + preparing_; ++i)
        batch.emplace_back(items_[i].node.get(), !items_[i].prepared);
    }
    // What onPrepare left in spent records is freed on the thread that made it.
    for (Item& item : spent)
      if (item.reusable && item.node)
        dropPrepared(*item.node, stack);
    // The items stay in the sequence: the reading thread only appends and the consumer takes only ready
    // ones, so neither moves these.
    done = 0;
    try {
      for (auto [node, due] : batch) {
        if (due)
          prepare(*node);
        ++done;
      }
    } catch (...) {
      error = std::current_exception();
    }
  }
}

bool TXmlStreamReader::Queue::pop(Item& out) {
  if (out.node)
    spent_.push_back(std::move(out));
  out = Item();
  if (taken_.empty() && !takeBatch())
    return false;
  out = std::move(taken_.front());
  taken_.pop_front();
  // The next record was built on other threads: its node is asked for now, while this one is handled.
  if (!taken_.empty())
    PrefetchBytes(taken_.front().node.get(), sizeof(TXmlNode));
  return true;
}

void TXmlStreamReader::Queue::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  readerCv_.notify_all();
  preparerCv_.notify_all();
}

std::exception_ptr TXmlStreamReader::Queue::error() {
  std::lock_guard<std::mutex> lock(mutex_);
  return prepFailed_ ? prepError_ : readError_;
}

bool TXmlStreamReader::Queue::takeBatch() {
  std::vector<Item> dropped;  // freed after the lock is let go
  {
    std::unique_lock<std::mutex> lock(mutex_);
    for (Item& item : spent_)
      (readerDone_ ? dropped : item.preparedThere ? returned_ : recycled_).push_back(std::move(item));
    spent_.clear();
    if (ready_ == 0 && !final()) {
      if (preparerWaits_ && preparerDue())
        preparerCv_.notify_one();
      consumerWaits_ = true;
      consumerCv_.wait(lock, [&] { return ready_ >= kConsumerWake || final() || readyRun(); });
      consumerWaits_ = false;
    }
    if (ready_ == 0)
      return false;
    const size_t n = std::min(ready_, kConsumerBatch);
    std::move(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(n), std::back_inserter(taken_));
    items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(n));
    ready_ -= n;
    if (readerWaits_ && items_.size() <= kQueuedRecords / 2)
      readerCv_.notify_one();
    else if (preparerWaits_ && preparerDue())
      preparerCv_.notify_one();
  }
  return true;
}

bool TXmlStreamReader::Queue::readyRun() const {
  for (size_t i = 0; i < ready_ && i < kConsumerWake; ++i)
    if (items_[i].run.size() >= kConsumerWake)
      return true;
  return false;
}

}  // namespace hx
