// The in-application help: topic cards with search, one page per topic with its article and
// questions, a featured guide, quick tips and a contact form. Every text comes from the service
// and is shown as text, never as markup.
import {
  ArrowLeft,
  BarChart3,
  BookOpen,
  Globe,
  Link2,
  LoaderCircle,
  Mail,
  Search,
  Shield,
  SlidersHorizontal,
  Users,
  X,
  type LucideIcon,
} from "lucide-react";
import { useCallback, useEffect, useId, useRef, useState } from "react";
import { messageOf } from "../lib/loadable";
import type { Loadable } from "../lib/loadable";
import { useDialogFocus } from "../lib/kit/useDialogFocus";
import {
  faqOf,
  filterTopics,
  helpAccentClass,
  kMessageMax,
  kSubjectMax,
  kSupportEmail,
  loadHelpCenter,
  sendSupportMessage,
  supportFormProblem,
  type HelpCenterContent,
  type HelpTopic,
} from "./helpCenter";

const kTopicIcons: Record<string, LucideIcon> = {
  globe: Globe,
  shield: Shield,
  chart: BarChart3,
  link: Link2,
  users: Users,
  sliders: SlidersHorizontal,
};
function TopicIcon({ icon, size = 18 }: { icon: string; size?: number }) {
  const Icon = kTopicIcons[icon] ?? BookOpen;
  return <Icon size={size} aria-hidden data-icon={kTopicIcons[icon] ? icon : "book"} />;
}

function useHelpCenter(): [Loadable<HelpCenterContent>, () => void] {
  const [state, setState] = useState<Loadable<HelpCenterContent>>({ status: "loading" });
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    let live = true;
    setState({ status: "loading" });
    loadHelpCenter().then(
      (value) => live && setState({ status: "ready", value }),
      (error: unknown) => live && setState({ status: "failed", message: messageOf(error) || "Help Center could not be loaded." }),
    );
    return () => {
      live = false;
    };
  }, [attempt]);
  return [state, useCallback(() => setAttempt((n) => n + 1), [])];
}

export function HelpCenterView() {
  const [state, retry] = useHelpCenter();
  if (state.status === "loading") {
    return (
      <section className="help-center help-center--state" aria-busy="true">
        <LoaderCircle className="spin" size={22} aria-hidden />
        <p>Loading Help Center…</p>
      </section>
    );
  }
  if (state.status === "failed") {
    return (
      <section className="help-center help-center--state">
        <h1>Help Center is unavailable</h1>
        <p className="help-center__error">{state.message}</p>
        <button type="button" className="primary-button" onClick={retry}>
          Try again
        </button>
      </section>
    );
  }
  return <HelpCenterContentView content={state.value} />;
}

function HelpCenterContentView({ content }: { content: HelpCenterContent }) {
  const [query, setQuery] = useState("");
  const [topicId, setTopicId] = useState<string | null>(null);
  const [contactOpen, setContactOpen] = useState(false);
  const topic = content.topics.find((candidate) => candidate.id === topicId) ?? null;
  const featuredExists = content.topics.some((candidate) => candidate.id === content.featured.articleId);

  return (
    <section className="help-center">
      {topic ? (
        <TopicPage content={content} topic={topic} open={setTopicId} back={() => setTopicId(null)} />
      ) : (
        <>
          <header className="help-center__hero">
            {content.brand ? <p className="eyebrow">{content.brand}</p> : null}
            <h1>{content.title}</h1>
            {content.subtitle ? <p className="help-center__subtitle">{content.subtitle}</p> : null}
            <div className="help-center__search">
              <Search size={16} aria-hidden />
              <input
                type="search"
                value={query}
                placeholder={content.searchPlaceholder}
                aria-label={content.searchPlaceholder}
                onChange={(event) => setQuery(event.target.value)}
              />
              {query ? (
                <button type="button" className="icon-button" aria-label="Clear search" onClick={() => setQuery("")}>
                  <X size={14} aria-hidden />
                </button>
              ) : null}
            </div>
          </header>
          <TopicCards content={content} query={query} open={setTopicId} />
          <div className="help-center__cards">
            <article className="help-card help-card--featured">
              {content.featured.eyebrow ? <p className="eyebrow">{content.featured.eyebrow}</p> : null}
              <h2>{content.featured.title}</h2>
              <p>{content.featured.summary}</p>
              <button type="button" className="primary-button" onClick={() => setTopicId(content.featured.articleId)}>
                {content.featured.ctaLabel}
              </button>
            </article>
            <article className="help-card">
              <h2>{content.quickTips.title}</h2>
              <ul className="help-card__tips">
                {content.quickTips.items.map((item, index) => (
                  <li key={index}>{String(item)}</li>
                ))}
              </ul>
              <button
                type="button"
                className="secondary-button"
                onClick={() => featuredExists && setTopicId(content.featured.articleId)}
              >
                {content.quickTips.ctaLabel}
              </button>
            </article>
            <article className="help-card">
              <h2>{content.support.title}</h2>
              <p>{content.support.description}</p>
              <button type="button" className="secondary-button" onClick={() => setContactOpen(true)}>
                <Mail size={15} aria-hidden />
                {content.support.ctaLabel}
              </button>
            </article>
          </div>
        </>
      )}
      {contactOpen ? <ContactDialog onClose={() => setContactOpen(false)} /> : null}
    </section>
  );
}

function TopicCards({ content, query, open }: { content: HelpCenterContent; query: string; open: (id: string) => void }) {
  const shown = filterTopics(content.topics, query);
  if (shown.length === 0) return <p className="help-center__empty">{content.noResultsText}</p>;
  return (
    <ul className="help-center__topics" aria-label="Help topics">
      {shown.map((topic) => (
        <li key={topic.id}>
          <button type="button" className={`help-topic-card ${helpAccentClass(topic.accent)}`} onClick={() => open(topic.id)}>
            <span className="help-topic-card__icon">
              <TopicIcon icon={topic.icon} />
            </span>
            <span className="help-topic-card__title">{topic.title}</span>
            <span className="help-topic-card__description">{topic.description}</span>
          </button>
        </li>
      ))}
    </ul>
  );
}

interface TopicPageProps {
  content: HelpCenterContent;
  topic: HelpTopic;
  open: (id: string) => void;
  back: () => void;
}

function TopicPage({ content, topic, open, back }: TopicPageProps) {
  return (
    <div className="help-topic">
      <header className={`help-topic__header ${helpAccentClass(topic.accent)}`}>
        <button type="button" className="secondary-button" onClick={back}>
          <ArrowLeft size={15} aria-hidden />
          Back to Help Center
        </button>
        <span className="help-topic-card__icon">
          <TopicIcon icon={topic.icon} size={22} />
        </span>
        {content.brand ? <p className="eyebrow">{content.brand}</p> : null}
        <h1>{topic.articleTitle}</h1>
        <p>{topic.description}</p>
      </header>
      <div className="help-topic__layout">
        <nav className="help-topic__side" aria-label="Help topics">
          <h2>Topics</h2>
          {content.topics.map((other) => (
            <button
              key={other.id}
              type="button"
              className={`help-topic__link${other.id === topic.id ? " active" : ""}`}
              aria-current={other.id === topic.id ? "page" : undefined}
              onClick={() => open(other.id)}
            >
              {other.title}
            </button>
          ))}
        </nav>
        <div className="help-topic__main">
          <article className="help-card">
            <h2>{topic.articleTitle}</h2>
            {(topic.articleBody ?? []).map((paragraph, index) => (
              <p key={index}>{String(paragraph)}</p>
            ))}
          </article>
          <section className="help-card" aria-label="FAQ">
            <h2>FAQ</h2>
            {faqOf(topic).map((entry, index) => (
              <details key={index} className="help-faq">
                <summary>{String(entry.question)}</summary>
                <p>{String(entry.answer)}</p>
              </details>
            ))}
          </section>
        </div>
      </div>
    </div>
  );
}

function ContactDialog({ onClose }: { onClose: () => void }) {
  const titleId = useId();
  const dialogRef = useRef<HTMLDivElement>(null);
  useDialogFocus(dialogRef, onClose);
  const [subject, setSubject] = useState("");
  const [message, setMessage] = useState("");
  const [status, setStatus] = useState<{ text: string; ok: boolean } | null>(null);
  const [sending, setSending] = useState(false);

  const send = async () => {
    setStatus(null);
    const problem = supportFormProblem(subject, message);
    if (problem) {
      setStatus({ text: problem, ok: false });
      return;
    }
    setSending(true);
    try {
      await sendSupportMessage(subject, message);
      setStatus({ text: "Message sent. Support will reply by email.", ok: true });
      setSubject("");
      setMessage("");
    } catch (error) {
      setStatus({ text: messageOf(error) || "Support message could not be sent.", ok: false });
    } finally {
      setSending(false);
    }
  };
  const subjectShort = subject !== "" && subject.trim().length < 3;
  const messageShort = message !== "" && message.trim().length < 10;

  return (
    <div
      className="modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div ref={dialogRef} tabIndex={-1} role="dialog" aria-modal="true" aria-labelledby={titleId} className="small-modal help-contact">
        <div className="small-modal__head">
          <h2 id={titleId} className="small-modal__title">
            Contact support
          </h2>
          <button type="button" className="small-modal__close" aria-label="Close support form" onClick={onClose}>
            ×
          </button>
        </div>
        <form
          className="small-modal__body help-contact__form"
          onSubmit={(event) => {
            event.preventDefault();
            void send();
          }}
        >
          <p className="help-contact__note">
            Messages go to {kSupportEmail}. We will reply to the email address on your account.
          </p>
          <label>
            Subject
            <input
              value={subject}
              maxLength={kSubjectMax}
              placeholder="What do you need help with?"
              aria-invalid={subjectShort}
              onChange={(event) => setSubject(event.target.value)}
            />
          </label>
          <label>
            Message
            <textarea
              value={message}
              maxLength={kMessageMax}
              rows={6}
              placeholder="Describe the issue, what you expected, and what happened."
              aria-invalid={messageShort}
              onChange={(event) => setMessage(event.target.value)}
            />
          </label>
          {status ? (
            <p className={status.ok ? "help-contact__status success" : "help-contact__status form-error"} role="status">
              {status.text}
            </p>
          ) : null}
          <div className="form-actions">
            <button type="button" className="secondary-button" onClick={onClose}>
              Cancel
            </button>
            <button type="submit" className="primary-button" disabled={sending}>
              {sending ? "Sending…" : "Send message"}
            </button>
          </div>
        </form>
      </div>
    </div>
  );
}
