// Stands in for a screen that is not in this build yet.
export function PlaceholderScreen({ title }: { title: string }) {
  return (
    <section className="screen placeholder-screen">
      <div className="card placeholder-card">
        <h2>{title}</h2>
        <p className="muted">此页面即将推出。</p>
      </div>
    </section>
  );
}
