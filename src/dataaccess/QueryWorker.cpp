/*
 * Runs jobs one at a time on a thread of its own and reports their outcome on the owner's thread.
 * Start claims the busy flag and posts the job to a context object living on that thread. The
 * result, with any exception turned into a message, is posted back to finish, which clears the
 * busy flag, calls Done and emits Finished. Stop raises the stop flag that the registered
 * connection also watches, and interrupts it.
 */
#include "dataaccess/QueryWorker.h"

#include "dataaccess/TADOConnection.h"
#include "platform/Exception.h"

#include <QThread>
#include <exception>
#include <utility>

QueryWorker::QueryWorker(QObject* parent) : QObject(parent), thread_(std::make_unique<QThread>()) {
    thread_->setObjectName(QStringLiteral("QueryWorker"));
    context_ = new QObject;
    // Queued calls to an object run on its thread, so jobs posted to context_ run on the worker
    // thread.
    context_->moveToThread(thread_.get());
    // context_ is deleted on its own thread once the thread's loop ends.
    connect(thread_.get(), &QThread::finished, context_, &QObject::deleteLater);
    thread_->start();
}

QueryWorker::~QueryWorker() {
    Stop();
    thread_->quit();
    thread_->wait();
    // The connection may outlive the worker, so it must not keep a pointer to this worker's stop_.
    if (connection_)
        connection_->SetStopFlag(nullptr);
}

void QueryWorker::SetConnection(TADOConnection* connection) {
    if (connection_)
        connection_->SetStopFlag(nullptr);
    connection_ = connection;
    if (connection)
        connection->SetStopFlag(&stop_);
}

bool QueryWorker::Start(const QString& what, Job job, Done done) {
    // exchange claims the worker atomically, so of two concurrent Starts only one succeeds.
    if (busy_.exchange(true))
        return false;
    stop_ = false;
    what_ = what;
    done_ = std::move(done);
    QMetaObject::invokeMethod(context_, [this, job = std::move(job)] {
        bool ok = false;
        QString error;
        try {
            job();
            ok = true;
        } catch (const Exception& e) {
            error = e.Message();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("The operation failed.");
        }
        // Back on the owner's thread, where the job's results may be used.
        QMetaObject::invokeMethod(
            this, [this, ok, error] { finish(ok, error); }, Qt::QueuedConnection);
    });
    emit Started(what);
    return true;
}

void QueryWorker::finish(bool ok, const QString& error) {
    // A stop wins over the outcome: a job that failed because it was interrupted reports stopped
    // with no error.
    const bool stopped = stop_;
    busy_ = false;
    if (const Done done = std::exchange(done_, nullptr))
        done(ok && !stopped, stopped, stopped ? QString() : error);
    emit Finished(ok && !stopped, stopped, stopped ? QString() : error);
}

void QueryWorker::RunNow(const Job& job) {
    // On the worker thread, a blocking queued call would wait for itself, so the job runs
    // directly.
    if (QThread::currentThread() == thread_.get()) {
        job();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        context_,
        [&] {
            try {
                job();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

void QueryWorker::Stop() {
    if (!busy_)
        return;
    stop_ = true;
    if (connection_)
        connection_->Interrupt();
}

void QueryWorker::ReportProgress(const QString& text, qint64 value, qint64 maximum) {
    emit Progress(text, value, maximum);
}
